#!/usr/bin/python3
"""Builds the content table compiled into the desktop app.

Every file of the given content folders (later folders win on the same path) and the extra files
named with --file become one entry: its request path, its MIME type, for HTML pages the
Content-Security-Policy that admits exactly the page's own inline scripts (by hash), and the bytes
compressed with Brotli. Entries with identical bytes share one blob. The output files are rewritten
only when their text changes, so an unchanged tree rebuilds nothing.
"""

import argparse
import base64
import hashlib
import os
import re
import sys

import brotli

MIME_BY_EXTENSION = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".webmanifest": "application/manifest+json",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".webp": "image/webp",
    ".ico": "image/x-icon",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".gif": "image/gif",
    ".woff2": "font/woff2",
    ".woff": "font/woff",
    ".otf": "font/otf",
    ".ttf": "font/ttf",
    ".wasm": "application/wasm",
    ".map": "application/json",
    ".txt": "text/plain; charset=utf-8",
    ".pdf": "application/pdf",
}

# Signatures for files whose name says nothing (the hosting rule files, extension-less assets).
MAGIC = [
    (b"\x89PNG\r\n\x1a\n", "image/png"),
    (b"%PDF-", "application/pdf"),
    (b"\x00asm", "application/wasm"),
    (b"wOF2", "font/woff2"),
    (b"GIF8", "image/gif"),
    (b"\xff\xd8\xff", "image/jpeg"),
]

INLINE_SCRIPT = re.compile(rb"<script(?![^>]*\bsrc\s*=)[^>]*>(.*?)</script>", re.S | re.I)


def mime_of(path, data):
    ext = os.path.splitext(path)[1].lower()
    if ext in MIME_BY_EXTENSION:
        return MIME_BY_EXTENSION[ext]
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "image/webp"
    for magic, mime in MAGIC:
        if data.startswith(magic):
            return mime
    try:
        data.decode("utf-8")
        return "text/plain; charset=utf-8"
    except UnicodeDecodeError:
        return "application/octet-stream"


def policy_of(data, remote_scripts):
    hashes = [
        "'sha256-%s'" % base64.b64encode(hashlib.sha256(body).digest()).decode()
        for body in INLINE_SCRIPT.findall(data)
    ]
    remote = remote_scripts.split() if remote_scripts else []
    return "; ".join([
        "default-src 'self'",
        "script-src " + " ".join(["'self'"] + hashes + remote),
        "style-src 'self' 'unsafe-inline'",
        "img-src 'self' data: blob: https:",
        "font-src 'self' data:",
        "connect-src 'self' https: wss:",
        "worker-src 'self' blob:",
        "frame-src " + " ".join(["'self'"] + remote),
        "object-src 'none'",
        "base-uri 'self'",
        "form-action 'none'",
    ])


def collect(roots, extra_files):
    files = {}
    for root in roots:
        if not os.path.isdir(root):
            continue
        for folder, dirs, names in os.walk(root):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(names):
                if name.startswith("."):
                    continue
                full = os.path.join(folder, name)
                files["/" + os.path.relpath(full, root).replace(os.sep, "/")] = full
    for entry in extra_files:
        path, _, source = entry.partition("=")
        files[path] = source
    return files


def write_if_changed(path, data):
    mode = "rb" if isinstance(data, bytes) else "r"
    if os.path.exists(path):
        with open(path, mode) as f:
            if f.read() == data:
                return
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--root", action="append", default=[], help="content folder")
    parser.add_argument("--file", action="append", default=[], help="/request/path=source file")
    parser.add_argument("--remote-script", action="append", default=[],
                        help="/page.html=origin: a remote script origin that page may load")
    args = parser.parse_args()

    remote = dict(entry.split("=", 1) for entry in args.remote_script)
    files = collect(args.root, args.file)
    blob = bytearray()
    blob_of_digest = {}
    rows = []
    for path in sorted(files):
        with open(files[path], "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).digest()
        if digest not in blob_of_digest:
            packed = brotli.compress(data, quality=11)
            blob_of_digest[digest] = (len(blob), len(packed))
            blob += packed
        offset, size = blob_of_digest[digest]
        mime = mime_of(path, data)
        policy = policy_of(data, remote.get(path)) if mime.startswith("text/html") else ""
        rows.append("    {%s, %s, %s, %d, %d, %d}," % (
            c_string(path), c_string(mime), c_string(policy), offset, size, len(data)))

    out = args.out_dir
    os.makedirs(out, exist_ok=True)
    blob_path = os.path.join(out, "content.bin")
    write_if_changed(blob_path, bytes(blob))
    stamp = hashlib.sha256(bytes(blob)).hexdigest()
    # The stamp changes the assembler text whenever the blob changes, so compiler caches that do
    # not follow .incbin still rebuild the object.
    write_if_changed(os.path.join(out, "content_blob.S"), "\n".join([
        "/* content stamp %s */" % stamp,
        '  .section .rodata.korvalen_content,"a"',
        "  .global korvalen_content_blob",
        "korvalen_content_blob:",
        '  .incbin "%s"' % blob_path,
        "  .byte 0",
        '  .section .note.GNU-stack,"",@progbits',
        "",
    ]))
    write_if_changed(os.path.join(out, "content_table.cc"), "\n".join([
        "// Generated by host/tools/make_content_table.py; do not edit.",
        '#include "content_entries.h"',
        "",
        'extern "C" const unsigned char korvalen_content_blob[];',
        "",
        "namespace korvalen::host::internal {",
        "namespace {",
        "const EmbeddedEntry kEntries[] = {",
    ] + rows + [
        "};",
        "}  // namespace",
        "",
        "std::span<const EmbeddedEntry> EmbeddedEntries() { return kEntries; }",
        "const unsigned char* EmbeddedBlob() { return korvalen_content_blob; }",
        "",
        "}  // namespace korvalen::host::internal",
        "",
    ]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
