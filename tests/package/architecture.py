#!/usr/bin/env python3
"""ARCHITECTURE.md's table of rooms against the CMakeLists: every library of
the source has its folder's row, naming it; each links only libraries of
rows above its own ("dependencies point one way, down this list"); and the
web row names every module of the page.

    tests/package/architecture.py SOURCE_DIR
"""
import pathlib
import re
import sys

source = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
page = (source / "ARCHITECTURE.md").read_text()

# The rows: folder column (one or more `folder/`), library column, the rest.
rows = []
for line in page.splitlines():
    if not line.startswith("| `"):
        continue
    cells = [c.strip() for c in line.strip("|").split("|")]
    folders = re.findall(r"`([^`]+)/`", cells[0])
    libraries = re.findall(r"`([^`]+)`", cells[1].split("·")[0])
    rows.append((folders, libraries, line))
row_of_folder = {f: i for i, (folders, _, _) in enumerate(rows) for f in folders}

# The libraries of the source, their folders and what each links.
skip = ("tests", "bench", "fuzz", "build", "node_modules")
folder_of = {}
links = {}
for cmake in sorted(source.rglob("CMakeLists.txt")):
    folder = cmake.parent.relative_to(source).as_posix()
    if folder == "." or folder.split("/")[0] in skip or folder.startswith("build"):
        continue
    text = re.sub(r"#.*", "", cmake.read_text())
    for name in re.findall(r"add_library\(\s*([A-Za-z_]+)", text):
        folder_of[name] = folder
    for target, args in re.findall(r"target_link_libraries\(\s*(\$\{[^}]+\}|[A-Za-z_]+)([^)]*)\)", text):
        links.setdefault(target, set()).update(args.split())

failures = []
for name, folder in folder_of.items():
    at = row_of_folder.get(folder)
    if at is None:
        failures.append(f"{folder}/ (library {name}) has no row")
    elif name not in rows[at][1]:
        failures.append(f"the row of {folder}/ does not name its library {name} (it names {rows[at][1]})")
for target, linked in links.items():
    if target not in folder_of:
        continue
    at = row_of_folder.get(folder_of[target])
    for other in sorted(linked & folder_of.keys()):
        below = row_of_folder.get(folder_of[other])
        if at is not None and below is not None and below >= at:
            failures.append(f"{target} ({folder_of[target]}/) links {other} ({folder_of[other]}/), whose row is not above its own")

web_row = rows[row_of_folder["web"]][2] if "web" in row_of_folder else ""
for module in sorted((source / "web" / "site").glob("*.js")):
    if f"`{module.name}`" not in web_row:
        failures.append(f"the web row does not name the page's module {module.name}")

for f in failures:
    print(f"architecture: {f}")
print(f"architecture: {len(folder_of)} libraries, {len(rows)} rows: {'ok' if not failures else 'FAILED'}")
sys.exit(1 if failures else 0)
