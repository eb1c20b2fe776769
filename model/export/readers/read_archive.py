"""Reads an export archive with Python's zipfile: checks every CRC, recomputes the SHA-256 of
every entry, and prints the entries, their attributes and the parsed korvalen.json as JSON."""
import hashlib
import json
import sys
import zipfile


def main():
    with zipfile.ZipFile(sys.argv[1]) as archive:
        entries = []
        for info in archive.infolist():
            digest = hashlib.sha256()
            with archive.open(info) as data:  # raises on a CRC mismatch at the end
                while chunk := data.read(1 << 20):
                    digest.update(chunk)
            entries.append({
                "name": info.filename,
                "size": info.file_size,
                "compress_type": info.compress_type,
                "flag_bits": info.flag_bits,
                "mode": info.external_attr >> 16,
                "create_system": info.create_system,
                "date_time": list(info.date_time),
                "sha256": digest.hexdigest(),
            })
        manifest = json.loads(archive.read("korvalen.json"))
    json.dump({"entries": entries, "manifest": manifest}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
