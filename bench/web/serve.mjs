// The built site served on a free port of the loopback, for the page's
// benchmarks.
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join } from "node:path";

export function Serve(dir) {
    const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
    return new Promise((ok) => {
        const s = createServer((req, res) => {
            const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
            const file = join(dir, path === "/" ? "index.html" : path);
            if (!file.startsWith(dir) || !existsSync(file)) return res.writeHead(404).end();
            res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
            res.end(readFileSync(file));
        });
        s.listen(0, "127.0.0.1", () => ok(s));
    });
}
