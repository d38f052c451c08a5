#!/usr/bin/python3
"""Builds the Debian package from a build tree and checks it as an engineer would meet it.

package_test.py BUILD_DIR README [--sanitize]

The package is made with the build tree's CPack configuration, unpacked with dpkg -x into a
scratch root, and checked: its files are exactly those the README's "Install" section lists, its
dependencies came from the binaries and are satisfied on this machine, every desktop entry names
an installed program and icon, a C program builds against the installed header and library
through pkg-config and runs, and every installed program answers --help from its installed path.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def expand_braces(pattern):
    """a{b,c}d -> [abd, acd], nested groups left to right."""
    m = re.search(r"\{([^{}]*)\}", pattern)
    if not m:
        return [pattern]
    out = []
    for alt in m.group(1).split(","):
        out += expand_braces(pattern[: m.start()] + alt + pattern[m.end():])
    return out


def promised_files(readme):
    """The paths in the fenced block after the marker line of the README's Install section."""
    text = open(readme, encoding="utf-8").read()
    m = re.search(r"<!-- package files -->\s*```[^\n]*\n(.*?)```", text, re.S)
    if not m:
        raise SystemExit("README has no <!-- package files --> block")
    paths = set()
    for line in m.group(1).splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            paths.update(expand_braces(line))
    return paths


def satisfied(depends):
    """Each alternative group of a Depends line is met by an installed package."""
    for group in filter(None, (g.strip() for g in depends.split(","))):
        ok = False
        for alt in group.split("|"):
            m = re.match(r"\s*([^\s(]+)\s*(?:\((\S+)\s+([^)]+)\))?", alt)
            name, op, version = m.group(1), m.group(2), m.group(3)
            q = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", name],
                               capture_output=True, text=True)
            if q.returncode or "install ok installed" not in q.stdout:
                continue
            have = q.stdout.split()[-1]
            if op is None or subprocess.run(["dpkg", "--compare-versions", have, op, version]).returncode == 0:
                ok = True
                break
        if not ok:
            fail("dependency not satisfied on this machine: " + group)


def main():
    build, readme = os.path.abspath(sys.argv[1]), sys.argv[2]
    sanitize = "--sanitize" in sys.argv
    scratch = os.path.join(build, "package-test")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)

    run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", scratch])
    debs = [f for f in os.listdir(scratch) if f.endswith(".deb")]
    assert len(debs) == 1, debs
    deb = os.path.join(scratch, debs[0])
    root = os.path.join(scratch, "root")
    run(["dpkg-deb", "-x", deb, root])

    # The file list against the README.
    listing = run(["dpkg-deb", "-c", deb])
    shipped = set()
    for line in listing.splitlines():
        path = line.split()[5].lstrip(".")
        if not path.endswith("/"):
            shipped.add(path)
    promised = promised_files(readme)
    for p in sorted(promised - shipped):
        fail("README promises %s; the package lacks it" % p)
    for p in sorted(shipped - promised):
        fail("the package ships %s; the README does not list it" % p)

    # Dependencies found in the binaries, and present here, as dpkg -i would ask.
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).strip()
    for needed in ("libc6", "libqt6widgets6", "libstdc++6"):
        if needed not in depends:
            fail("Depends lacks %s: %s" % (needed, depends))
    satisfied(depends)
    if "ldconfig" not in run(["dpkg-deb", "-I", deb, "triggers"]):
        fail("no ldconfig trigger for libzelk232")

    programs = sorted(os.listdir(os.path.join(root, "usr/bin")))
    for p in programs:
        if not os.path.exists(os.path.join(root, "usr/share/man/man1", p + ".1.gz")):
            fail("no manual page for " + p)

    # Desktop entries name installed programs and icons.
    apps = os.path.join(root, "usr/share/applications")
    for entry in sorted(os.listdir(apps)):
        lines = open(os.path.join(apps, entry), encoding="utf-8").read().splitlines()
        fields = dict(l.split("=", 1) for l in lines if "=" in l and not l.startswith("#"))
        program = fields.get("Exec", "").split()[0] if fields.get("Exec") else ""
        if program not in programs:
            fail("%s starts %r, which is not installed" % (entry, program))
        icon = os.path.join(root, "usr/share/icons/hicolor/scalable/apps", fields.get("Icon", "") + ".svg")
        if not os.path.exists(icon):
            fail("%s names icon %r, which is not installed" % (entry, fields.get("Icon")))

    # A C program against the installed header and library, found through pkg-config.
    env = dict(os.environ, PKG_CONFIG_SYSROOT_DIR=root,
               PKG_CONFIG_LIBDIR=os.path.join(root, "usr/lib/pkgconfig"))
    flags = run(["pkg-config", "--cflags", "--libs", "zelk232"], env=env).split()
    source = os.path.join(scratch, "hello.c")
    with open(source, "w") as f:
        f.write('#include <stdio.h>\n#include <zelk232.h>\n'
                'int main(void) {\n'
                '    TProtocolInfo p;\n'
                '    W_GetProtocolParams(&p);\n'
                '    printf("check mode %u\\n", (unsigned)p.CheckMode);\n'
                '    return 0;\n}\n')
    extra = ["-fsanitize=address,undefined"] if sanitize else []
    exe = os.path.join(scratch, "hello")
    run(["cc", "-std=c11", "-Wall", "-Werror", source, "-o", exe] + flags + extra)
    out = run([exe], env=dict(os.environ, LD_LIBRARY_PATH=os.path.join(root, "usr/lib")))
    if out != "check mode 1\n":  # the library's default check, the sum
        fail("the C program printed %r" % out)

    # Every program from its installed path, finding libzelk232 there, not in the build tree.
    home = tempfile.mkdtemp(dir=scratch)
    penv = {k: v for k, v in os.environ.items() if not k.startswith("ZELK_") and k != "LD_LIBRARY_PATH"}
    penv.update(QT_QPA_PLATFORM="offscreen", HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    for p in programs:
        r = subprocess.run([os.path.join(root, "usr/bin", p), "--help"], capture_output=True,
                           text=True, env=penv, timeout=30)
        if r.returncode != 0 or not r.stdout.startswith("Usage:"):
            fail("%s --help: status %d, %r %r" % (p, r.returncode, r.stdout[:200], r.stderr[:400]))
    rfterm = os.path.join(root, "usr/bin/rfterm")
    if os.path.exists(rfterm):
        libs = run(["ldd", rfterm], env=penv)
        m = re.search(r"libzelk232\.so\.1 => (\S+)", libs)
        if not m or os.path.realpath(m.group(1)) != os.path.realpath(os.path.join(root, "usr/lib/libzelk232.so.1")):
            fail("rfterm does not load the installed libzelk232: " + (m.group(0) if m else "not found"))

    if failures:
        print("%d failure(s); the package is in %s" % (len(failures), scratch), file=sys.stderr)
        return 1
    shutil.rmtree(scratch)
    print("package %s: %d files, %d programs, all as the README says" % (debs[0], len(shipped), len(programs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
