#!/usr/bin/env python3
"""cpack -G DEB: the package's Depends name the run-time packages the program needs and
nothing for building or testing, and it holds the installed program and its files.
Inspected with dpkg-deb only; nothing is installed on this machine.

Usage: test_package.py BUILD_DIR VERSION APP_ID"""
import pathlib
import re
import subprocess
import sys
import tempfile

build, version, app_id = sys.argv[1:4]
problems = []


def run(args, timeout=120, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)


with tempfile.TemporaryDirectory(prefix="brivelo-package-") as tmp:
    r = run(["cpack", "-G", "DEB", "--config", f"{build}/CPackConfig.cmake", "-B", tmp], timeout=600)
    debs = sorted(pathlib.Path(tmp).glob("*.deb"))
    if r.returncode != 0 or len(debs) != 1:
        print(f"cpack failed ({r.returncode}), packages {debs}:\n{r.stdout}{r.stderr}")
        sys.exit(1)
    deb = str(debs[0])

    fields = {f: run(["dpkg-deb", "-f", deb, f]).stdout.strip() for f in ("Package", "Version", "Depends")}
    if fields["Package"] != "brivelo" or fields["Version"] != version:
        problems.append(f"package {fields['Package']} {fields['Version']}")
    depends = {re.split(r"[ (]", d.strip())[0] for d in fields["Depends"].split(",") if d.strip()}
    needed = {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "qt6-qpa-plugins",
              "libfbclient2", "firebird3.0-server-core", "libc6", "libstdc++6", "ca-certificates"}
    problems += [f"Depends lacks {p}" for p in sorted(needed - depends)]
    for d in sorted(depends):
        if d.endswith("-dev") or re.match(r"(dovecot|cmake|g\+\+|gcc|clang|make|gettext|libgtest|googletest|python|"
                                          r"xvfb|xauth|imagemagick|x11-utils|pkg-config|firebird3\.0-utils|"
                                          r"desktop-file-utils|appstream|dpkg-dev)", d):
            problems.append(f"Depends names a package for building or testing: {d}")

    listing = run(["dpkg-deb", "-c", deb]).stdout
    files = {line.split()[-1].lstrip(".") for line in listing.splitlines() if line and not line.endswith("/")}
    expected = {"/usr/bin/brivelo", "/usr/share/brivelo/dbstruct.sql", "/usr/share/brivelo/license.txt",
                "/usr/share/brivelo/licence.txt", "/usr/share/brivelo/lizenz.txt",
                f"/usr/share/applications/{app_id}.desktop", f"/usr/share/metainfo/{app_id}.metainfo.xml",
                f"/usr/share/icons/hicolor/48x48/apps/{app_id}.png",
                f"/usr/share/icons/hicolor/256x256/apps/{app_id}.png"}
    expected |= {f"/usr/share/brivelo/locale/{lang}/LC_MESSAGES/default.mo" for lang in ("de", "en", "fr")}
    problems += [f"the package lacks {f}" for f in sorted(expected - files)]
    problems += [f"the package holds {f}" for f in sorted(files) if f.startswith("/usr/bin/") and f != "/usr/bin/brivelo"
                 or f.endswith(".fdb")]

    root = pathlib.Path(tmp) / "root"
    run(["dpkg-deb", "-x", deb, str(root)])
    entry = root / "usr" / "share" / "applications" / f"{app_id}.desktop"
    if entry.is_file():
        if "\nExec=/usr/bin/brivelo\n" not in entry.read_text(encoding="utf-8"):
            problems.append("the packaged desktop entry does not start /usr/bin/brivelo")
        r = run(["desktop-file-validate", str(entry)])
        if r.returncode != 0 or r.stdout.strip():
            problems.append(f"desktop-file-validate: {r.stdout}{r.stderr}")

for p in problems:
    print(p)
print("Depends:", fields["Depends"])
print("package test:", "FAILED" if problems else "passed")
sys.exit(1 if problems else 0)
