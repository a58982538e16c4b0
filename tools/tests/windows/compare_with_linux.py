#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""imarchive.exe under wine, compared with the Linux imarchive run on the same profiles.

Each tool works in a folder of its own holding identical copies of three profiles: the sample,
a copy whose folders are named in other scripts (é, ü, ø, Japanese, Cyrillic, with a stray
file of such a name, and links to a folder inside the profile and to one outside), and a copy lying deeper than 260 characters. (Partners whose names
differ only in case write one document on Windows; that is checked of imarchive.exe alone.) Both are given the same
relative arguments, and their exit codes, outputs and messages must be equal byte for byte,
except for these differences by nature, each undone here where it is allowed:

  - messages (standard error, and the batch summary) write a path with backslashes on
    Windows: compared with '\\' read as '/';
  - the batch manifest: the program's own path, the filter's build time, the run's start and
    end, the absolute path of the profile (its folder differs; on Windows it has a drive
    letter), and file times, which Windows keeps to 100 ns where Linux keeps nanoseconds.

Without the Linux tool (--linux ""), only the checks of imarchive.exe alone run. A missing
imfilter.dll, and a file that is not the filter in its place, must each stop a run with one
sentence naming the DLL's path and what is wrong, exit 2, while --help and --version answer.
A folder of OUT_DIR swapped for a link while batch runs must not be written through.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

EXIT_USAGE = 2
NON_ASCII_NAMES = {  # sample folder -> its name in the non-ASCII copy
    "alice": "Zoë-Профиль",
    "bob": "Bjørn-ü",
    "carol": "日本語",
    "dmitri": "Дмитрий",
    "book-club": "café-клуб",
}
STRAY_FILE = "メモ-ü.txt"  # not an archive: both tools must name it the same way
LONG_SEGMENT = "a-folder-name-of-fifty-characters-to-pass-MAX_PATH"
LONG_DEPTH = 6  # six of them: over 300 characters before the profile
FILE_TIME_DIGITS = 7  # the fraction of a second Windows keeps (100 ns)
LARGER_COPIES = 300  # of a sample archive, one after another: 188 KB of records
WINE_CLIENT_ERROR = b"wine client error"
WINE_ATTEMPTS = 2
PLANTED_PARTNERS = 400  # folders of one archive each: a batch long enough to plant a link in
PLANT_POLL_SECONDS = 0.005
MADE_AT = re.compile(rb'<p class="made">Made <time>[^<]*</time>')

failures = []


def fail(case, text):
    failures.append(f"{case}: {text}")


class Tool:
    def __init__(self, command, cwd):
        self.command = command
        self.cwd = cwd

    def run(self, arguments):
        for _ in range(WINE_ATTEMPTS):
            done = subprocess.run(self.command + arguments, cwd=self.cwd, capture_output=True,
                                  timeout=300, check=False)
            # wine itself, not the program, lost its server: start the program again.
            if not done.stderr.startswith(WINE_CLIENT_ERROR):
                break
        return done.returncode, done.stdout, done.stderr


def make_profiles(samples, root):
    """The three profiles under `root`; returns their relative paths."""
    root.mkdir(parents=True)
    shutil.copytree(samples / "alice", root / "sample" / "alice", copy_function=shutil.copy2)
    # An archive larger than the host's read buffer and the record locator's window, so that
    # the two readers of one open file take turns on it.
    sample_archive = samples / "alice" / "Archive" / "Messages" / "bob" / "20070315-alice.dat"
    larger = root / "sample" / "alice" / "Archive" / "Messages" / "larger" / sample_archive.name
    larger.parent.mkdir()
    larger.write_bytes(sample_archive.read_bytes() * LARGER_COPIES)
    unicode_profile = root / "unicode" / NON_ASCII_NAMES["alice"]
    shutil.copytree(samples / "alice", unicode_profile, copy_function=shutil.copy2)
    for kind in ("Messages", "Conferences"):
        for folder in sorted((unicode_profile / "Archive" / kind).iterdir()):
            if folder.name in NON_ASCII_NAMES:
                folder.rename(folder.with_name(NON_ASCII_NAMES[folder.name]))
    (unicode_profile / "Archive" / "Messages" / NON_ASCII_NAMES["carol"] / STRAY_FILE).write_bytes(
        b"not an archive\n")
    # Links to folders, skipped with the same reason by both: one inside the profile, one
    # leading out of it.
    (root / "unicode" / "outside").mkdir()
    (unicode_profile / "Archive" / "Messages" / "linked-partner").symlink_to(
        NON_ASCII_NAMES["bob"], target_is_directory=True)
    (unicode_profile / "Archive" / "Elsewhere").symlink_to(
        Path("..", "..", "outside"), target_is_directory=True)
    long_profile = root / "long" / Path(*[LONG_SEGMENT] * LONG_DEPTH) / "alice"
    shutil.copytree(samples / "alice", long_profile, copy_function=shutil.copy2)
    return [p.relative_to(root) for p in (root / "sample" / "alice", unicode_profile, long_profile)]


def archives_of(profile_root):
    return sorted(p for p in profile_root.rglob("*.dat"))


def as_message(text):
    return text.replace(b"\\", b"/")


def compare(case, linux, windows, messages_only=False):
    (l_code, l_out, l_err), (w_code, w_out, w_err) = linux, windows
    if l_code != w_code:
        fail(case, f"exit {w_code} on Windows, {l_code} on Linux; Windows said {w_err[:400]!r}")
    if messages_only:
        l_out, w_out = l_out, as_message(w_out)
    if l_out != w_out:
        fail(case, f"standard output differs:\n  linux:   {l_out[:300]!r}\n  windows: {w_out[:300]!r}")
    if l_err != as_message(w_err):
        fail(case, f"messages differ:\n  linux:   {l_err[:300]!r}\n  windows: {w_err[:300]!r}")


def normal_manifest(path, cwd, windows):
    manifest = json.loads(path.read_bytes())
    manifest["command_line"] = manifest["command_line"][1:]
    for field in ("started", "finished"):
        manifest.pop(field, None)
    manifest["filter"].pop("build_date", None)
    manifest["filter"].pop("build_time", None)
    profile = manifest.get("profile", "")
    if windows and len(profile) > 2 and profile[1] == ":":
        profile = profile[2:]  # the drive wine maps the Linux root to
    manifest["profile"] = os.path.relpath(profile, cwd)
    for entry in manifest.get("outputs", []):
        if entry.get("path") == "index.html":
            entry.pop("sha256", None)  # it names the time it was made; compare_trees checks it
    for entry in manifest.get("inputs", []):
        if "modified" in entry:
            seconds, _, fraction = entry["modified"].rstrip("Z").partition(".")
            entry["modified"] = seconds + "." + fraction[:FILE_TIME_DIGITS]
    return manifest


def compare_trees(case, linux_root, windows_root):
    linux_files = sorted(p.relative_to(linux_root) for p in linux_root.rglob("*") if p.is_file())
    windows_files = sorted(p.relative_to(windows_root) for p in windows_root.rglob("*")
                           if p.is_file())
    if linux_files != windows_files:
        fail(case, f"files differ: linux {linux_files}, windows {windows_files}")
        return
    for relative in linux_files:
        if relative.name == "manifest.json":
            continue
        linux_bytes = (linux_root / relative).read_bytes()
        windows_bytes = (windows_root / relative).read_bytes()
        if relative.name == "index.html":  # each names the time it was made
            linux_bytes = MADE_AT.sub(b"", linux_bytes)
            windows_bytes = MADE_AT.sub(b"", windows_bytes)
        if linux_bytes != windows_bytes:
            fail(case, f"{relative} differs")


def check_against_linux(linux, windows, profiles):
    for profile in profiles:
        name = profile.parts[0]
        for form in ("jsonl", "csv"):
            arguments = ["timeline", str(profile), "--to", form]
            compare(f"{name}: timeline --to {form}", linux.run(arguments), windows.run(arguments))
        out = f"out-{name}-é"
        arguments = ["batch", str(profile), "-o", out]
        compare(f"{name}: batch", linux.run(arguments), windows.run(arguments), messages_only=True)
        compare_trees(f"{name}: batch", linux.cwd / out, windows.cwd / out)
        l_manifest = normal_manifest(linux.cwd / out / "manifest.json", linux.cwd, False)
        w_manifest = normal_manifest(windows.cwd / out / "manifest.json", windows.cwd, True)
        if l_manifest != w_manifest:
            fail(f"{name}: batch", f"manifests differ:\n  {l_manifest}\n  {w_manifest}")
        # One archive of each profile in every format (batch has converted them all); a
        # start of wine costs a second or more.
        archive = archives_of(linux.cwd / profile)[0]
        relative = str(archive.relative_to(linux.cwd))
        for form in ("text", "html", "rtf", "trace"):
            arguments = ["convert", relative, "--to", form]
            compare(f"{name}: convert {archive.name} --to {form}", linux.run(arguments),
                    windows.run(arguments))
        arguments = ["carve", relative, "--to", "csv"]
        compare(f"{name}: carve {archive.name}", linux.run(arguments), windows.run(arguments))
        # Written to a file: a bare name in the working folder, and one named in another script.
        for command, written in ((["convert", relative, "--to", "html"], f"{name}.html"),
                                 (["timeline", str(profile), "--to", "csv"], f"{name}-日本.csv")):
            arguments = command + ["-o", written]
            compare(f"{name}: {command[0]} -o {written}", linux.run(arguments),
                    windows.run(arguments))
            if not (windows.cwd / written).is_file() or (
                    (linux.cwd / written).read_bytes() != (windows.cwd / written).read_bytes()):
                fail(f"{name}: {command[0]} -o {written}", "the files written differ")
    # A run exported under an id that holds characters Windows forbids in names: the same
    # names (%XX) on both, and the same rows (the wrong id still makes a run of the records).
    archive = str(archives_of(linux.cwd / profiles[0])[0].relative_to(linux.cwd))
    arguments = ["carve", archive, "--user", 'al?c"e', "--to", "csv", "--export", "exported"]
    compare("carve --export under an id Windows forbids", linux.run(arguments),
            windows.run(arguments), messages_only=True)
    compare_trees("carve --export under an id Windows forbids", linux.cwd / "exported",
                  windows.cwd / "exported")
    # UTC is shown by every build, with a time-zone database or without one.
    arguments = ["timeline", str(profiles[0]), "--tz", "UTC"]
    compare("timeline --tz UTC", linux.run(arguments), windows.run(arguments))
    if b"(not in this build)" not in windows.run(["--help"])[1]:
        check_case_commands(linux, windows, profiles)
    if b"no time-zone database" not in windows.run(
            ["timeline", str(profiles[0]), "--tz", "Europe/Berlin"])[2]:
        # The sample's times are from 2007: both tz releases agree on them.
        arguments = ["timeline", str(profiles[0]), "--tz", "Europe/Berlin", "--to", "csv"]
        compare("timeline --tz Europe/Berlin", linux.run(arguments), windows.run(arguments))
    # An argument that begins with "/" is a path, not a Windows-style option.
    archive = archives_of(linux.cwd / profiles[0])[0]
    twin = windows.cwd / archive.relative_to(linux.cwd)
    compare("convert by an absolute path", linux.run(["convert", "--no-title", str(archive)]),
            windows.run(["convert", "--no-title", str(twin)]))
    arguments = ["timeline", "nowhere/20070315-alice.dat"]
    compare("a missing archive", linux.run(arguments), windows.run(arguments))
    # A path with the \\?\ prefix (wine maps the Linux root to Z:) is given as written.
    verbatim = "\\\\?\\Z:" + str(twin).replace("/", "\\")
    code, out, err = windows.run(["convert", verbatim])
    if code != 0 or f"Source: {verbatim}\n".encode() not in out:
        fail("convert by a \\\\?\\ path", f"exit {code}, said {err[:300]!r}, printed {out[:600]!r}")


def without_profile(result):
    code, out, err = result
    hits = []
    for line in out.splitlines():
        hit = json.loads(line)
        hit.pop("profile", None)
        hits.append(json.dumps(hit, ensure_ascii=False, sort_keys=True).encode())
    return code, b"\n".join(hits), err


def check_case_commands(linux, windows, profiles):
    """The case index, its search and the report, where the build has SQLite."""
    for profile in profiles:
        name = profile.parts[0]
        case = f"case-{name}-é.sqlite"
        arguments = ["index", str(profile), "-o", case]
        compare(f"{name}: index", linux.run(arguments), windows.run(arguments), messages_only=True)
        # "cafe" finds "Café": the folding of diacritics is SQLite's own on both systems.
        # Each hit names the profile it came from by its absolute path, which is the one
        # field the two systems write differently (another folder, and a drive on Windows).
        for query in ("tickets", "cafe", '"two seats"', "thank*"):
            arguments = ["search", case, query, "--to", "jsonl"]
            compare(f"{name}: search {query}", without_profile(linux.run(arguments)),
                    without_profile(windows.run(arguments)))
        # The report carries the time it was made: only how the run ended is compared, and
        # that the file is there.
        arguments = ["report", case, "-o", f"report-{name}.html"]
        compare(f"{name}: report", linux.run(arguments), windows.run(arguments),
                messages_only=True)
        if not (windows.cwd / f"report-{name}.html").is_file():
            fail(f"{name}: report", "no report written")


def check_missing_parts(windows, profile):
    """Without SQLite or the tz database, the commands that need them say so, exit 2."""
    code, out, _ = windows.run(["--help"])
    # Each command a build leaves out is listed in the help as "(not in this build)".
    left_out = {line.split()[0] for line in out.splitlines()
                if line.strip() and b"(not in this build)" in line}
    if b"index" in left_out:
        for arguments in (["index", str(profile), "-o", "case.sqlite"], ["search", "case.sqlite", "x"],
                          ["report", str(profile), "-o", "report.html"]):
            code, _, err = windows.run(arguments)
            if code != EXIT_USAGE or b"no case index (it was built without SQLite)" not in err:
                fail(f"{arguments[0]} without SQLite", f"exit {code}, said {err!r}")
    if b"export" in left_out:
        code, _, err = windows.run(["export", str(profile), "--to", "rsmf", "-o", "rsmf"])
        if code != EXIT_USAGE or b"no RSMF export" not in err:
            fail("export without its libraries", f"exit {code}, said {err!r}")
    code, _, err = windows.run(["timeline", str(profile), "--tz", "Europe/Berlin"])
    if b"no time-zone database" in err and code != EXIT_USAGE:
        fail("--tz without a tz database", f"exit {code}, said {err!r}")


def check_names_differing_in_case(windows, samples):
    """Partners "bob" and "BOB" would write one document on Windows: the second is refused."""
    profile = windows.cwd / "cases" / "alice"
    shutil.copytree(samples / "alice", profile, copy_function=shutil.copy2)
    messages = profile / "Archive" / "Messages"
    shutil.copytree(messages / "bob", messages / "BOB", copy_function=shutil.copy2)
    code, out, err = windows.run(["batch", "cases/alice", "-o", "out-cases"])
    refused = err.count(b"also the document of")
    bob_archives = len(list((messages / "bob").iterdir()))
    if code != 1 or refused != bob_archives or b"converted 5 of 7 archives" not in out:
        fail("partners differing in case", f"exit {code}, printed {out!r}, said {err!r}")


def check_path_typed_in_other_case(windows, samples):
    """A path typed in other letter case reads as the file system spells it: the user id and
    the partner are the file's own, so no wrong key is named and the text reads."""
    profile = windows.cwd / "typed" / "alice"
    shutil.copytree(samples / "alice", profile, copy_function=shutil.copy2)
    spelled = windows.run(["convert", "--no-title", "typed/alice/Archive/Messages/bob/20070315-alice.dat"])
    typed = windows.run(["convert", "--no-title", "typed/alice/Archive/Messages/BOB/20070315-ALICE.dat"])
    if typed != spelled or typed[0] != 0:
        fail("a path typed in other letter case", f"exit {typed[0]}, said {typed[2]!r}, "
             f"printed {typed[1][:300]!r} where the file's own spelling printed {spelled[1][:300]!r}")


def check_link_planted_during_batch(windows, samples):
    """A folder of OUT_DIR swapped for a link to another folder while batch writes: nothing
    lands in the other folder. The swap comes from outside Windows' sharing rules (as any Linux
    process under wine), after the run has checked OUT_DIR and entered the folder, so it is the
    check made as each file is written that must refuse."""
    profile = windows.cwd / "planted" / "alice"
    messages = profile / "Archive" / "Messages"
    archive = samples / "alice" / "Archive" / "Messages" / "bob" / "20070315-alice.dat"
    for number in range(PLANTED_PARTNERS):
        partner = messages / f"partner-{number:03}"
        partner.mkdir(parents=True)
        shutil.copy2(archive, partner / archive.name)
    out = windows.cwd / "out-planted"
    victim = windows.cwd / "victim"
    victim.mkdir()
    run = subprocess.Popen(windows.command + ["batch", "planted/alice", "-o", "out-planted", "-j", "1"],
                           cwd=windows.cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    planted = False
    entered = out / "Archive" / "Messages" / "partner-000"
    while run.poll() is None:
        if entered.is_dir():
            (out / "Archive").rename(out / "Archive-moved")
            (out / "Archive").symlink_to(victim, target_is_directory=True)
            planted = run.poll() is None
            break
        time.sleep(PLANT_POLL_SECONDS)
    out_text, err_text = run.communicate(timeout=300)
    written = sorted(str(p.relative_to(victim)) for p in victim.rglob("*"))
    if not planted:
        fail("a link planted in OUT_DIR", f"the run ended before the link was planted: {out_text!r}")
    elif written:
        fail("a link planted in OUT_DIR", f"wrote through it: {written[:5]}, exit {run.returncode}")
    elif run.returncode != 1 or b"is a symbolic link" not in err_text:
        fail("a link planted in OUT_DIR", f"exit {run.returncode}, said {err_text[:400]!r}")


def check_filter_loading(wine, exe, impostors, work):
    """imarchive.exe alone, and with a file that is not the filter beside it: a run stops with
    one sentence naming the DLL and what is wrong with it, exit 2, while --help and --version
    answer (the version saying why the filter was not loaded). The other DLLs it imports
    (libgcrypt's) go with it, as they are beside it in the ZIP."""
    not_a_dll = work / "not-a-dll.txt"
    not_a_dll.write_bytes(b"plain text, not a DLL\n")
    cases = [("no imfilter.dll", None, b"cannot load the filter", b"there is no such file"),
             ("a text file as imfilter.dll", not_a_dll, b"cannot load the filter",
              b"it is not a 32-bit Windows DLL")]
    cases += [(f"{Path(i).name} as imfilter.dll", i, b"is not the archive filter", b"")
              for i in impostors]
    for number, (case, impostor, expected, reason) in enumerate(cases):
        folder = work / f"lonely-{number}"
        folder.mkdir()
        shutil.copy2(exe, folder / "imarchive.exe")
        for library in Path(exe).parent.glob("*.dll"):
            if library.name.lower() != "imfilter.dll":
                shutil.copy2(library, folder / library.name)
        if impostor:
            shutil.copy2(impostor, folder / "imfilter.dll")
        program = wine + [str(folder / "imarchive.exe")]
        done = subprocess.run(program + ["convert", "nowhere.dat"], cwd=work,
                              capture_output=True, timeout=120, check=False)
        message = done.stderr.decode("utf-8", "replace")
        if (done.returncode != EXIT_USAGE or expected not in done.stderr or
                reason not in done.stderr or "imfilter.dll" not in message):
            fail(case, f"exit {done.returncode}, said {message!r}")
        elif message.count("\n") != 1 or b"must be in the same folder" in done.stderr and impostor:
            fail(case, f"not one sentence of what is wrong: {message!r}")
        for flag, shown in (("--help", [b"Usage:"]), ("--version", [b"filter: not loaded: ", expected, reason])):
            done = subprocess.run(program + [flag], cwd=work, capture_output=True, timeout=120,
                                  check=False)
            if done.returncode != 0 or not all(words in done.stdout for words in shown):
                fail(f"{case}: {flag}", f"exit {done.returncode}, printed {done.stdout[:300]!r}, "
                     f"said {done.stderr[:300]!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", default="")
    parser.add_argument("--exe", required=True)
    parser.add_argument("--linux", default="")
    parser.add_argument("--samples", type=Path, required=True)
    parser.add_argument("--impostors", nargs="*", default=[])
    parser.add_argument("--work", type=Path, required=True)
    options = parser.parse_args()
    wine = [options.wine] if options.wine else []
    options.exe = os.path.abspath(options.exe)
    options.linux = os.path.abspath(options.linux) if options.linux else ""
    options.samples = options.samples.resolve()
    options.work = options.work.resolve()

    shutil.rmtree(options.work, ignore_errors=True)
    profiles = make_profiles(options.samples, options.work / "windows")
    windows = Tool(wine + [options.exe], options.work / "windows")
    if options.linux:
        make_profiles(options.samples, options.work / "linux")
        # The same file times on both sides, so that the manifests can agree.
        for copy in (options.work / "linux").rglob("*"):
            twin = options.work / "windows" / copy.relative_to(options.work / "linux")
            stat = copy.stat()
            os.utime(twin, ns=(stat.st_atime_ns, stat.st_mtime_ns), follow_symlinks=False)
        check_against_linux(Tool([options.linux], options.work / "linux"), windows, profiles)
    else:
        print("no Linux imarchive given: outputs not compared")
    check_missing_parts(windows, profiles[0])
    check_names_differing_in_case(windows, options.samples)
    check_path_typed_in_other_case(windows, options.samples)
    check_link_planted_during_batch(windows, options.samples)
    check_filter_loading(wine, options.exe, options.impostors, options.work)

    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(failures)} difference(s)" if failures else "imarchive.exe agrees with Linux")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
