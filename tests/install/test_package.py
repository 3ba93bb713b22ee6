#!/usr/bin/env python3
"""The Debian package as Debian's tools build and judge it: dpkg-buildpackage builds it
from a copy of the tree in a temporary folder; lintian finds no error and no warning;
the package holds everything `cmake --install` installs, the manual page (readable by
man, naming every option of --help), the copyright file and the changelog; its Depends
are the run-time packages the program needs and nothing for building or testing; and
hardening-check passes on the packaged program and, for an optimised build, on the
build tree's. Nothing is installed on this machine.

Usage: test_package.py SOURCE_DIR BUILD_DIR BIN_DIR VERSION APP_ID BUILD_TYPE"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

source, build, bin_dir, version, app_id, build_type = sys.argv[1:7]
problems = []


def run(args, timeout=300, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)


def copy_tree(destination):
    """The tree as the version control knows it (tracked and new files, not ignored
    ones such as build folders), or all of it but build folders outside a checkout."""
    r = run(["git", "-C", source, "ls-files", "-co", "--exclude-standard", "-z"])
    if r.returncode == 0:
        for name in filter(None, r.stdout.split("\0")):
            path = pathlib.Path(source) / name
            if path.is_file():
                (destination / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(path, destination / name)
    else:
        shutil.copytree(source, destination, symlinks=True,
                        ignore=shutil.ignore_patterns(".git", "build*", "obj-*", pathlib.Path(build).name))


def files_of(root):
    return {"/" + str(p.relative_to(root)) for p in root.rglob("*") if p.is_file() or p.is_symlink()}


with tempfile.TemporaryDirectory(prefix="brivelo-package-") as tmp:
    tmp = pathlib.Path(tmp)
    tree = tmp / "brivelo"
    tree.mkdir()
    copy_tree(tree)
    env = dict(os.environ, DEB_BUILD_OPTIONS="parallel=2")
    r = run(["dpkg-buildpackage", "-us", "-uc", "-b"], cwd=tree, env=env, timeout=2400)
    debs = [d for d in sorted(tmp.glob("brivelo_*.deb"))]
    changes = sorted(tmp.glob("brivelo_*.changes"))
    if r.returncode != 0 or len(debs) != 1 or len(changes) != 1:
        print(f"dpkg-buildpackage failed ({r.returncode}), packages {debs}:\n{r.stdout[-6000:]}{r.stderr[-6000:]}")
        sys.exit(1)
    deb = str(debs[0])

    # The version is the program's with a Debian revision.
    fields = {f: run(["dpkg-deb", "-f", deb, f]).stdout.strip() for f in ("Package", "Version", "Depends")}
    if fields["Package"] != "brivelo" or not re.fullmatch(re.escape(version) + r"-\d+", fields["Version"]):
        problems.append(f"package {fields['Package']} {fields['Version']}, expected brivelo {version}-N")
    depends = {re.split(r"[ (]", d.strip())[0] for d in fields["Depends"].split(",") if d.strip()}
    needed = {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "qt6-qpa-plugins",
              "libfbclient2", "firebird3.0-server-core", "libc6", "libstdc++6", "ca-certificates"}
    problems += [f"Depends lacks {p}" for p in sorted(needed - depends)]
    for d in sorted(depends):
        if d.endswith("-dev") or re.match(r"(dovecot|cmake|g\+\+|gcc|clang|make|gettext|libgtest|googletest|python|"
                                          r"xvfb|xauth|imagemagick|x11-utils|pkg-config|firebird3\.0-utils|"
                                          r"desktop-file-utils|appstream|dpkg-dev|debhelper|help2man|lintian)", d):
            problems.append(f"Depends names a package for building or testing: {d}")

    # Debian's package checker.
    r = run(["lintian", "--pedantic", "--tag-display-limit", "0", str(changes[0])], timeout=600)
    tags = [line for line in r.stdout.splitlines() if re.match(r"[EW]: ", line)]
    problems += [f"lintian: {t}" for t in tags]
    if r.returncode not in (0, 2) and not tags:
        problems.append(f"lintian failed ({r.returncode}): {r.stdout}{r.stderr}")
    print("lintian:\n" + (r.stdout.strip() or "(nothing to report)"))

    root = tmp / "root"
    run(["dpkg-deb", "-x", deb, str(root)])
    packaged = files_of(root)

    # Whatever CMake installs is in the package: the same install rules, prefix /usr.
    installed = tmp / "cmake-install"
    r = run(["cmake", "--install", build, "--prefix", str(installed / "usr")])
    if r.returncode != 0:
        problems.append(f"cmake --install failed:\n{r.stdout}{r.stderr}")
    for f in sorted(files_of(installed)):
        if f not in packaged and f + ".gz" not in packaged:  # manual pages are compressed
            problems.append(f"the package lacks {f}, which cmake --install installs")
    expected = {"/usr/bin/brivelo", "/usr/share/man/man1/brivelo.1.gz", "/usr/share/doc/brivelo/copyright",
                "/usr/share/doc/brivelo/changelog.Debian.gz", f"/usr/share/applications/{app_id}.desktop"}
    problems += [f"the package lacks {f}" for f in sorted(expected - packaged)]
    problems += [f"the package holds {f}" for f in sorted(packaged)
                 if f.startswith("/usr/bin/") and f != "/usr/bin/brivelo" or f.endswith(".fdb")]

    entry = root / "usr" / "share" / "applications" / f"{app_id}.desktop"
    if entry.is_file() and "\nExec=/usr/bin/brivelo\n" not in entry.read_text(encoding="utf-8"):
        problems.append("the packaged desktop entry does not start /usr/bin/brivelo")

    # The manual page: man reads it without a complaint, with every section it promises
    # and every option that --help names.
    page = root / "usr" / "share" / "man" / "man1" / "brivelo.1.gz"
    if page.is_file():
        r = run(["man", "--warnings", "-l", str(page)], env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="",
                                                                  LC_ALL="C.UTF-8"))
        text = re.sub(r".\x08", "", r.stdout)
        if r.returncode != 0 or r.stderr.strip():
            problems.append(f"man -l: {r.returncode} {r.stderr}")
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "ENVIRONMENT", "SIGNALS"):
            if not re.search(rf"^{section}$", text, re.M):
                problems.append(f"the manual page lacks the section {section}")
        help_env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
        help_text = run([str(root / "usr" / "bin" / "brivelo"), "--help"], env=dict(help_env, LANG="C.UTF-8")).stdout
        options = set(re.findall(r"(?<![\w-])--?[a-zA-Z][\w-]*", help_text))
        if not options:
            problems.append(f"--help names no option: {help_text!r}")
        problems += [f"the manual page does not name {o}" for o in sorted(options) if o not in text]

    # Hardening: the packaged program, and the build tree's when CMake built it optimised.
    programs = [root / "usr" / "bin" / "brivelo"]
    if build_type in ("Release", "RelWithDebInfo"):
        programs.append(pathlib.Path(bin_dir) / "brivelo")
    # Not control-flow protection: Debian 12's C library start files (Scrt1.o, crti.o) carry no
    # CET marks, so the linker drops them from every program built there.
    for program in programs:
        r = run(["hardening-check", "--nocfprotection", str(program)])
        print(r.stdout.strip())
        if r.returncode != 0:
            problems.append(f"hardening-check {program}:\n{r.stdout}{r.stderr}")

for p in problems:
    print(p)
print("Depends:", fields["Depends"])
print("package test:", "FAILED" if problems else "passed")
sys.exit(1 if problems else 0)
