#!/usr/bin/env python3
"""cmake --install into a temporary prefix: every read-only file of the build tree lands
under share/brivelo/, the desktop entry and the metainfo pass their validators, and the
installed program, started for a user with an empty home, finds its catalogues, keeps
its database in that user's data folder, and closes on SIGTERM.

Usage: test_install.py BUILD_DIR BIN_DIR VERSION APP_ID"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

build, bin_dir, version, app_id = sys.argv[1:5]
problems = []


def check(condition, text):
    if not condition:
        problems.append(text)
    return condition


def run(args, env=None, timeout=120):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


with tempfile.TemporaryDirectory(prefix="brivelo-install-") as tmp:
    prefix = pathlib.Path(tmp) / "prefix"
    r = run(["cmake", "--install", build, "--prefix", str(prefix)], timeout=300)
    if not check(r.returncode == 0, f"cmake --install failed:\n{r.stdout}{r.stderr}"):
        print("\n".join(problems))
        sys.exit(1)
    share = prefix / "share"
    exe = prefix / "bin" / "brivelo"
    check(os.access(exe, os.X_OK), "bin/brivelo is not installed")
    check(sorted(p.name for p in (prefix / "bin").iterdir()) == ["brivelo"],
          f"bin/ holds more than the program: {sorted(p.name for p in (prefix / 'bin').iterdir())}")

    # Every read-only file beside the build tree's executable has its installed copy.
    for path in pathlib.Path(bin_dir).rglob("*"):
        if path.is_dir() or os.access(path, os.X_OK) or path.suffix == ".fdb":
            continue
        relative = path.relative_to(bin_dir)
        check((share / "brivelo" / relative).is_file(), f"share/brivelo/{relative} is not installed")
    for lang in ("de", "en", "fr"):
        check((share / "brivelo" / "locale" / lang / "LC_MESSAGES" / "default.mo").is_file(),
              f"the {lang} catalogue is not installed")

    # The desktop's files.
    entry = share / "applications" / f"{app_id}.desktop"
    metainfo = share / "metainfo" / f"{app_id}.metainfo.xml"
    if check(entry.is_file(), "no desktop entry"):
        r = run(["desktop-file-validate", str(entry)])
        check(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate: {r.stdout}{r.stderr}")
        text = entry.read_text(encoding="utf-8")
        check(f"\nExec={exe}\n" in text, f"the desktop entry does not start {exe}:\n{text}")
        check(f"\nIcon={app_id}\n" in text, "the desktop entry names another icon")
    if check(metainfo.is_file(), "no metainfo"):
        r = run(["appstreamcli", "validate", "--no-net", str(metainfo)])
        check(r.returncode == 0, f"appstreamcli validate: {r.stdout}{r.stderr}")
        # The tree as a whole: the metainfo's desktop entry is there.
        r = run(["appstreamcli", "validate-tree", "--no-net", str(prefix)])
        check(r.returncode == 0, f"appstreamcli validate-tree: {r.stdout}{r.stderr}")
        text = metainfo.read_text(encoding="utf-8")
        for shot in ("activity", "profile-editor", "profile-list", "about"):
            check(f"/docs/screenshots/{shot}.png</image>" in text, f"the metainfo lacks the screenshot {shot}")
    for size in (16, 32, 48, 64, 128, 256):
        icon = share / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{app_id}.png"
        check(icon.is_file() and icon.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", f"no {size}px icon")

    # The user service runs the installed program with no window, and systemd accepts it.
    unit = prefix / "lib" / "systemd" / "user" / "brivelo.service"
    if check(unit.is_file(), "no user service unit"):
        text = unit.read_text(encoding="utf-8")
        check(f"\nExecStart={exe} --headless\n" in text, f"the unit does not start {exe} --headless:\n{text}")
        if shutil.which("systemd-analyze"):
            with tempfile.TemporaryDirectory() as manager_runtime:
                os.chmod(manager_runtime, 0o700)
                # The manual page comes with the package; here only the unit itself counts.
                r = run(["systemd-analyze", "verify", "--user", "--man=no", str(unit)],
                        env=dict(os.environ, XDG_RUNTIME_DIR=manager_runtime))
                check(r.returncode == 0 and not r.stderr.strip(), f"systemd-analyze verify: {r.stdout}{r.stderr}")

    # A user with an empty home; no window system but the offscreen one.
    home = pathlib.Path(tmp) / "home"
    runtime = home / "runtime"
    runtime.mkdir(parents=True)
    runtime.chmod(0o700)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "FIREBIRD_LOCK", "QT_QPA_PLATFORM",
                                                     "LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_RUNTIME_DIR=str(runtime),
               LANG="de_DE.UTF-8")

    r = run([str(exe), "--version"], env=env, timeout=30)
    check(r.returncode == 0 and r.stdout == f"Brivelo {version}\n", f"--version: {r.returncode} {r.stdout!r} {r.stderr!r}")
    r = run([str(exe), "--help"], env=env, timeout=30)
    check(r.returncode == 0 and r.stdout.startswith("Aufruf: brivelo [--headless]\n")
          and "diese Hilfe anzeigen und beenden" in r.stdout,
          f"--help does not speak German, so the installed catalogues were not found: {r.stdout!r} {r.stderr!r}")

    env["QT_QPA_PLATFORM"] = "offscreen"
    database = home / ".local" / "share" / "Brivelo" / "Brivelo.fdb"
    log = open(pathlib.Path(tmp) / "program.log", "w+")
    program = subprocess.Popen([str(exe)], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        # SIGTERM as soon as the database is there, most likely while the program is
        # still starting: it keeps the signal until it is up, then closes the ordinary way.
        made = wait_until(lambda: program.poll() is not None or database.is_file(), 180)
        check(made and program.poll() is None,
              f"no database in the user's data folder {database.parent} (exit {program.poll()})")
        check(not (prefix / "bin" / "Brivelo.fdb").exists(), "a database beside the installed executable")
        if database.parent.is_dir():
            check(database.parent.stat().st_mode & 0o077 == 0, "the data folder is open to others")
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(timeout=60)
            check(code == 0, f"the program ended with {code} after SIGTERM")
        except subprocess.TimeoutExpired:
            check(False, "the program did not end within 60 s of SIGTERM")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait(timeout=30)
        log.seek(0)
        output = log.read()
        log.close()
    if problems and output:
        problems.append("program output:\n" + output)

for p in problems:
    print(p)
print("install test:", "FAILED" if problems else "passed")
sys.exit(1 if problems else 0)
