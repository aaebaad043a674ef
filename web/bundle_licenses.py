#!/usr/bin/env python3
"""Writes the licenses of the npm packages the page's bundle holds.

The bundler's metafile names every file it took in; each package under
node_modules among them is listed once, with its version and the text of
its LICENSE file, so that the page carries the notices its packages ask for.

    bundle_licenses.py METAFILE NODE_MODULES OUTPUT
"""
import json
import pathlib
import sys


def Packages(metafile):
    """The names of the packages whose files the bundle took in, sorted."""
    names = set()
    for path in json.loads(pathlib.Path(metafile).read_text())["inputs"]:
        if "node_modules/" not in path:
            continue
        parts = path.split("node_modules/")[-1].split("/")
        names.add("/".join(parts[:2]) if parts[0].startswith("@") else parts[0])
    return sorted(names)


def Notice(modules, name):
    """A package's heading and license text."""
    folder = modules / name
    version = json.loads((folder / "package.json").read_text())["version"]
    texts = sorted(folder.glob("LICEN[CS]E*"))
    if not texts:
        sys.exit(f"bundle_licenses.py: {name} has no LICENSE file in {folder}")
    return f"{name} {version}\n\n{texts[0].read_text().strip()}\n"


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: bundle_licenses.py METAFILE NODE_MODULES OUTPUT")
    metafile, modules, output = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    notices = [Notice(modules, name) for name in Packages(metafile)]
    heading = "The page's script (app.js) holds these packages from npm, under these licenses.\n"
    rule = "\n" + "-" * 72 + "\n\n"
    temporary = output.with_name(output.name + ".tmp")
    temporary.write_text(heading + rule + rule.join(notices))
    temporary.replace(output)


if __name__ == "__main__":
    main()
