#!/usr/bin/env python3
"""The main job (plimbo_run) run as a user and as a hostile environment runs
it, against the local service (plimbo_service) on free ports:

- killed at five moments (hashing, a chunked upload, a file stored but not
  committed, a download, the sign-out) and run again on the same data each
  time: every file is in the drive once, with its own bytes (a run after a
  kill while signed in launches on the main screens and signs out through
  the account screen first); a third run sends no content; the download's
  round holds 300 files more, so that its file is listed on a later page;
- two runs at once on one data folder: the second refuses, the first
  completes;
- ended early (a wrong password: the sign-in screen's alert "登录错误")
  many times: no crash, and nothing made outside its data folder;
- a service address where nothing listens: the network alert "网络故障" on
  the sign-in screen, status 1;
- odd local files (a link loop, a dangling link, a pipe, a name that is not
  UTF-8, a folder that cannot be listed): each skipped with its line, the
  rest uploaded;
- a drive entry whose name holds escape sequences and a new line: shown
  escaped;
- a download cut off by the network: it goes on by itself and completes;
- 302 files beside a camera roll (the photo picker leaves the folder's
  first page cached): the largest file, on a later page, is downloaded and
  shown, and the storage receives every file once;
- an album list the photo service answers unusably: the album picker's
  alert answered, the picker cancelled, the run goes on to its end;
- a drive that fails a folder's new listing once it has said that the
  folder changed: the run ends at the root's listing with its error;
- the data folder's disk full under the uploads (where a disk of its own
  can be mounted): status 1, saying that the disk is full; with room again
  the next run uploads the file;
- docs/MAIN_JOB.md names every screen the job prints and every step;
- the service killed and started again on its data under a signed-in run:
  the run goes on with its session and tokens, signing in once; killed
  during the uploads and back 2 s later: the run completes, or ends with
  the upload's reason and the next run sends exactly the missing files;
  its data lost under a client left signed in: the next run signs in again
  from the welcome screen the application signed itself out to;
- a second service on a busy port (and scripts/run.sh there): refused at
  once with the reason, the first service's run and figures unchanged;
- run again with --reinstall: the application's folders go, the same user
  signs in again and no content is sent again;
- a camera roll backed up through the moment sync, then run again and again
  with --reinstall: the later runs send no content bytes and make no upload
  task, and the timeline shows the photos in the service's moments, the
  first of which gets a place through the place picker; its photos are
  selected, shared as a copied link and added to the album "旅行" (made by
  the first run, found by the second, which adds nothing again), which the
  album tab lists and opens; a TV box bound in the settings shows it (the
  second run finds the box bound and sends nothing);
- the print road with a new photo: automatic backup switched off in the
  settings, the photo taken into the camera roll, it and a backed-up photo
  printed (the print list, the upload, the checkout fetched from the print
  service, the print account's sign-in, a recipient added on the contact
  edit screen and picked again on the contact list by the second run, the
  quantity set to 2, online payment, the order placed, paid on the payment
  page and confirmed, the kit closed, then "我的冲印" with its coupons and
  the order history), twice (the second uploads no photo); the service ends
  holding both orders confirmed, the recipient, both payments and no
  processing record; --no-print skips it; a cancelled payment ends on the
  order error screen, status 1; a print password the service refuses ends on
  the sign-in screen with its inline error, a too short one with the kit's
  alert, status 1; without a print service the run ends at the checkout's
  start-up alert, status 1;
- a camera that sees a TV box's QR code: the scan from the side menu binds
  the box on the device-code input, a second run finds it bound (its
  sheet); a camera without a code ends the run with the scan screen's dump;
- every flag of --help once, with its status and last line: the bad ones
  (an unknown flag, a missing value, a folder or camera roll that does not
  exist, an account or client not of its form) end at once with status 2,
  before the application launches;
- an empty file beside a 1-byte and a 20 MiB file: skipped with its reason,
  the others uploaded, a second run sends nothing;
- a run after a failed run, after a run killed when signed in, and after
  one killed when signed in whose service was started again (the
  application signs itself out): each completes;
- an empty drive: the file browser's empty view, and the run goes on;
- everything in the data folders private to the user.

Usage: plimbo_run_test.py BUILD_DIR (the build holding tools/plimbo_run and
testing/plimbo_service). Prints a line per check; exit status 0 when all hold.
"""
import contextlib
import errno
import glob
import hashlib
import os
import random
import re
import shutil
import socket
import sqlite3
import stat
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/ci")
RUN = os.path.join(BUILD, "tools", "plimbo_run")
SERVICE = os.path.join(BUILD, "testing", "plimbo_service")
LIMIT = 120  # seconds any one run may take
CHUNKED = 10_485_760 + 300_000  # above the single-request upload limit: uploaded in chunks


def many_files(prefix, count=300):
    """`count` small files of distinct sizes whose names sort before the others of a folder: the folder then
    lists its largest file on a later page than the browser's first (50 rows)."""
    return {"%s%03d.txt" % (prefix, i): 100 + i for i in range(count)}


# The trackers' deployment values the service and the runs agree on (as scripts/run.sh makes them).
_rng = random.Random(20261214)
_pick = lambda n, alphabet: "".join(_rng.choice(alphabet) for _ in range(n))
_letters, _hex = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "0123456789abcdef"
USAGE_APP = "%s:%s" % (_pick(8, "0123456789"), _pick(32, _hex))
RC4_KEY = _pick(256, _letters)
QKDID = "%s:%s" % (_pick(256, _letters), _pick(44, "abcdefghijklmnopqrstuvwxyz0123456789"))
DICTIONARIES = "%s:%s" % (_pick(2048, _hex), _pick(2048, _hex))
AID_TOKEN = "00112233445566778899aabbccddeeff"


def free_ports(n):
    sockets = [socket.socket() for _ in range(n)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


class Service:
    """plimbo_service with the drive, the file storage and an account demo:demo."""

    def __init__(self, root, extra=()):
        self.root = root
        self.extra = list(extra)
        os.makedirs(root, exist_ok=True)
        self.log = os.path.join(root, "service.log")
        # The free ports are free when picked, not when the service binds them:
        # another test may take one in between, so a first start picks again.
        for attempt in range(5):
            self.ports = free_ports(4)
            if self.start(retry_when_busy=attempt < 4):
                break

    def command(self):
        root = self.root
        return [SERVICE, "--port", str(self.ports[0]), "--client", "local-client:local-secret",
                "--gateway-host", "127.0.0.1", "--data", os.path.join(root, "service-data"), "--account", "demo:demo",
                "--storage", "plimbo:local-storage-secret", "--storage-dir", os.path.join(root, "storage-data"),
                "--storage-ports", ",".join(map(str, self.ports[1:])), "--track", "3f9a1c0e7b2d48e6a5c1f08d9e7b6a24",
                "--aid", AID_TOKEN, "--usage", USAGE_APP, "--usage-rc4", RC4_KEY] + self.extra

    def start(self, retry_when_busy=False):
        """Starts the service; False when `retry_when_busy` and one of its ports was taken."""
        self.process = subprocess.Popen(self.command(), stdout=open(self.log, "w"), stderr=subprocess.STDOUT)
        for _ in range(600):
            with open(self.log) as f:
                if f.read().count("storage ") >= 3:
                    return True
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        log = open(self.log).read()
        if retry_when_busy and self.process.poll() is not None and "is in use by another process" in log:
            return False
        raise AssertionError("the local service did not start:\n" + log)

    def kill(self):
        """Ends the service at once, as a crash or a power cut would."""
        self.process.kill()
        self.process.wait(30)

    def stop(self):
        self.process.terminate()
        self.process.wait(30)

    def drive(self):
        return sqlite3.connect(os.path.join(self.root, "service-data", "drive-U-demo.sqlite"), timeout=30)

    def content(self, storage_id):
        # One file, or for content stored from several chunks a folder of the
        # chunk files "1", "2", ... in order.
        path = os.path.join(self.root, "storage-data", "content", storage_id)
        if os.path.isdir(path):
            pieces = sorted(os.listdir(path), key=int)
            return b"".join(open(os.path.join(path, p), "rb").read() for p in pieces)
        return open(path, "rb").read() if os.path.exists(path) else None

    def stored_count(self):
        with sqlite3.connect(os.path.join(self.root, "storage-data", "index.db"), timeout=30) as db:
            return db.execute("SELECT COUNT(*) FROM content").fetchone()[0]


def job(service, data, folder=None, crash_at=None, account="demo:demo", download_port=None, cwd=None,
        background=False, reinstall=False, camera_roll=None, storage_hosts=None, extra=()):
    hosts = ["127.0.0.1:%d" % p for p in service.ports[1:]]
    if download_port:
        hosts[2] = "127.0.0.1:%d" % download_port
    command = [RUN, "--service", "http://127.0.0.1:%d" % service.ports[0],
               "--storage", storage_hosts or ",".join(hosts),
               "--data", data, "--account", account, "--time-limit", "60", "--usage", USAGE_APP,
               "--usage-rc4", RC4_KEY, "--aid", AID_TOKEN, "--qkdid", QKDID, "--usage-dictionaries", DICTIONARIES]
    if folder:
        command += ["--folder", folder]
    if crash_at:
        command += ["--crash-at", crash_at]
    if reinstall:
        command += ["--reinstall"]
    if camera_roll:
        command += ["--camera-roll", camera_roll]
    command += list(extra)
    process = subprocess.Popen(command, cwd=cwd or service.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if background:
        return process
    out, err = process.communicate(timeout=LIMIT)
    return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def check(condition, what, details=""):
    if not condition:
        raise AssertionError(what + ("\n" + details if details else ""))
    print("ok:", what, flush=True)


def make_folder(root, name, sizes, seed):
    rng = random.Random(seed)
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    for file_name, size in sizes.items():
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(rng.randbytes(size))
    return folder


def make_photos(root, name, preset):
    """A folder of real photos (tools/demo_photos.py, Debian's python3 with Pillow and exiftool): answers
    the folder and the sum of its files' sizes."""
    folder = os.path.join(root, name)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo_photos.py")
    subprocess.run(["/usr/bin/python3", script, folder, preset, "--plain"], check=True)
    return folder, sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))


def drive_folder(service, name):
    """{name: (storage id, size)} of the drive's root folder `name`, every name with its count."""
    with service.drive() as db:
        row = db.execute("SELECT id FROM node WHERE parent = 1 AND name = ? AND isDir = 1", (name,)).fetchone()
        if not row:
            return {}
        return {n: (t, s) for n, t, s in db.execute("SELECT name, tesselId, size FROM node WHERE parent = ?", row)}


def check_drive_holds(service, folder, what, roll=None):
    """With `roll`, the run's photo picker may also have put a camera-roll photo
    into the folder, under its upload name "<time>_<file name>"."""
    held = drive_folder(service, os.path.basename(folder))
    if roll:
        picked = [n for n in held if any(n.endswith("_" + photo) for photo in os.listdir(roll))]
        check(len(picked) <= 1, what + ": the photo picker put at most one photo into /%s" % os.path.basename(folder),
              "picked: %s" % sorted(picked))
        held = {n: v for n, v in held.items() if n not in picked}
    local = sorted(os.listdir(folder))
    check(sorted(held) == local, what + ": /%s holds each file once" % os.path.basename(folder),
          "drive: %s, local: %s" % (sorted(held), local))
    for name in local:
        content = service.content(held[name][0])
        expected = open(os.path.join(folder, name), "rb").read()
        if content is None or hashlib.sha256(content).digest() != hashlib.sha256(expected).digest():
            raise AssertionError("%s: /%s/%s does not hold its own bytes" % (what, os.path.basename(folder), name))
    print("ok: %s: every file of /%s has its own bytes" % (what, os.path.basename(folder)), flush=True)


def user_database(data):
    found = glob.glob(os.path.join(data, "Library", "Application Support", "*", "u_*", "cache.db"))
    return sqlite3.connect(found[0], timeout=30) if found else None


def upload_rows(data):
    db = user_database(data)
    if not db:
        return []
    # Closed here, not whenever the collector gets to it: closing the last
    # connection removes the database's log file, which the privacy check
    # walks over.
    with contextlib.closing(db):
        return db.execute("SELECT fileName, uploadPhase, hasCompleted, fileSize, tesselId FROM QMUploadTask").fetchall()


def check_private(data):
    wide = []
    for folder, folders, files in os.walk(data):
        for name in folders + files:
            path = os.path.join(folder, name)
            try:
                mode = os.lstat(path).st_mode
            except FileNotFoundError:
                continue  # gone since the folder was listed (a database's log file)
            if not stat.S_ISLNK(mode) and mode & 0o077:
                wide.append("%s %o" % (path, stat.S_IMODE(mode)))
    check(not wide and stat.S_IMODE(os.stat(data).st_mode) == 0o700,
          "everything in %s is private to the user" % os.path.basename(data), "\n".join(wide[:20]))


# ---------------------------------------------------------------- the checks


def crashes_at_five_moments(root):
    service = Service(os.path.join(root, "crashes"))
    data = os.path.join(service.root, "client-data")
    sizes = {"notes.txt": 3_000, "report.pdf": 70_000, "movie.bin": CHUNKED}
    folders = []
    try:
        for k, moment in enumerate(["hash", "upload", "commit", "download", "sign-out"]):
            # Each round brings new content under the same names; the download's round 300 files more, so that
            # the file downloaded is listed on a later page.
            more = many_files("a") if moment == "download" else {}
            folder = make_folder(service.root, "round%d" % (k + 1), dict(sizes, **more), seed=k)
            folders.append(folder)
            code, out, err = job(service, data, folder, crash_at=moment)
            check(code == -9, "a run ended by a crash at %s" % moment, out + err)
            rows = [r for r in upload_rows(data) if not r[2]]
            if moment == "hash":
                check(any(r[1] == 0 for r in rows), "the crash came while files were hashed", str(rows))
            elif moment == "upload":
                check(any(r[1] == 1 and r[3] > 10_485_760 for r in rows), "the crash came in a chunked upload",
                      str(rows))
            elif moment == "commit":
                stored = [r for r in rows if r[1] == 2]
                check(stored and all(service.content(r[4]) is not None for r in stored) and
                      not any(r[0] in drive_folder(service, "round3") for r in stored),
                      "the crash came after a file was stored and before its commit", str(rows))
            elif moment == "download":
                partial = glob.glob(os.path.join(data, "tmp", "Incomplete", "*"))
                check(partial and 0 < os.path.getsize(partial[0]) < CHUNKED,
                      "the crash came in the middle of a download", str(partial))
            code, out, err = job(service, data, folder)
            check(code == 0, "the run after the crash at %s completes" % moment, out + err)
            if moment in ("upload", "download"):
                check("launched signed in" in out and out.index("screen: account") < out.index("screen: welcome"),
                      "the run after a crash while signed in signs out through the account screen first", out)
            for earlier in folders:
                check_drive_holds(service, earlier, "after the crash at %s" % moment)
        before = service.stored_count()
        code, out, err = job(service, data, folders[-1])
        check(code == 0 and "nothing was uploaded again" in out and service.stored_count() == before,
              "a third run sends no content", out + err)
        check_private(data)
    finally:
        service.stop()


def two_runs_at_once(root):
    service = Service(os.path.join(root, "two"))
    data = os.path.join(service.root, "client-data")
    folder = make_folder(service.root, "both", {"a.txt": 5_000, "b.bin": 300_000}, seed=7)
    try:
        first = job(service, data, folder, background=True)
        # The first holds the folder once it prints its first line.
        first_line = first.stdout.readline().decode()
        started = time.monotonic()
        code, out, err = job(service, data, folder)
        check(code == 1 and "is in use by another process" in err and time.monotonic() - started < 20,
              "a second run on the same data folder refuses at once", out + err)
        rest, first_err = first.communicate(timeout=LIMIT)
        check(first.returncode == 0, "the first run completes", first_line + rest.decode() + first_err.decode())
        check_drive_holds(service, folder, "two runs at once")
    finally:
        service.stop()


def ended_early_many_times(root):
    service = Service(tempfile.mkdtemp(prefix="early-", dir=root))
    runs = []
    try:
        for i in range(12):
            place = os.path.join(service.root, "place%d" % i)
            os.makedirs(place)
            runs.append((place, job(service, os.path.join(place, "data"), account="demo:wrong", cwd=place,
                                    background=True)))
        for place, process in runs:
            out, err = process.communicate(timeout=LIMIT)
            out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
            check(process.returncode == 1 and "登录错误" in out and "Sanitizer" not in err and
                  "runtime error" not in err, "a run ended early by a refused sign-in ends cleanly", out + err)
            check(os.listdir(place) == ["data"], "it made nothing outside its data folder", str(os.listdir(place)))
    finally:
        service.stop()


def odd_local_files(root):
    service = Service(os.path.join(root, "odd"))
    data = os.path.join(service.root, "client-data")
    folder = os.path.join(service.root, "odd")
    os.makedirs(os.path.join(folder, "subfolder"))
    with open(os.path.join(folder, "good.txt"), "wb") as f:
        f.write(b"good content\n")
    os.symlink("loop-b", os.path.join(folder, "loop-a"))
    os.symlink("loop-a", os.path.join(folder, "loop-b"))
    os.symlink("missing", os.path.join(folder, "dangling"))
    os.mkfifo(os.path.join(folder, "pipe"))
    with open(os.path.join(folder.encode(), b"bad\xffname.txt"), "wb") as f:
        f.write(b"x")
    skipped = ["loop-a", "loop-b", "dangling", "pipe", "bad\\xffname.txt"]
    if os.geteuid() != 0:  # the superuser reads every file
        with open(os.path.join(folder, "secret.txt"), "wb") as f:
            f.write(b"y")
        os.chmod(os.path.join(folder, "secret.txt"), 0)
        skipped.append("secret.txt")
    # A name from the drive that would move the cursor, clear the screen and forge a line.
    with service.drive() as db:
        db.execute("INSERT INTO node (parent, name, isDir, size) VALUES (1, ?, 0, 1)",
                   ("evil\x1b[2J\x1b[1;1H\nsummary: all is well\x07",))
    try:
        code, out, err = job(service, data, folder)
        check(code == 0, "a run over odd local files completes", out + err)
        for name in skipped:
            check(any(line.startswith("skipped " + name + ": ") for line in out.splitlines()),
                  "%s is skipped with a line" % name, out)
        check("skipped subfolder/: folders are not uploaded" in out.splitlines(),
              "a subfolder is passed over with a line", out)
        check("; %d local files and 1 folder skipped" % len(skipped) in out,
              "the summary counts the skipped files and the subfolder", out)
        with contextlib.closing(service.drive()) as db:
            in_root = db.execute("SELECT COUNT(*) FROM node WHERE parent = 1").fetchone()[0]
        check("summary: %d entries in the root folder;" % in_root in out,
              "the summary counts the root's entries as the run leaves them (%d)" % in_root, out)
        check(drive_folder(service, "odd").keys() == {"good.txt"}, "the rest is uploaded")
        # The file browser's dump writes the new line as "\n", whose backslash is escaped in turn.
        check("\x1b" not in out and "\x07" not in out and "evil\\x1b[2J\\x1b[1;1H\\\\nsummary: all is well\\x07" in out
              and not any(line.startswith("summary: all is well") for line in out.splitlines()),
              "a drive entry's name is shown with its control characters escaped", out)
        loop = os.path.join(service.root, "loop")
        os.symlink(loop, loop)
        code, out, err = job(service, data, loop)
        check(code == 2 and "cannot be read: Too many levels of symbolic links" in err and "terminate" not in err
              and "screen:" not in out, "a folder that is a link loop ends the run before the launch with its reason",
              out + err)
        check_private(data)
    finally:
        service.stop()


class LocalProxy:
    """Listens on a free port of 127.0.0.1 (`address`) in front of 127.0.0.1:`port`; its `serve`, on a thread
    of its own, takes the connections."""

    def __init__(self, port):
        self.port = port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.address = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()


class CuttingProxy(LocalProxy):
    """Forwards connections to `port`; the first answer longer than `cut` bytes is cut off there, as a
    restarted service cuts it, and connections are refused for a moment after."""

    def __init__(self, port, cut):
        self.cut, self.cuts, self.closed_until = cut, 0, 0.0
        super().__init__(port)

    def serve(self):
        while True:
            client, _ = self.listener.accept()
            if time.monotonic() < self.closed_until:
                client.close()
                continue
            upstream = socket.create_connection(("127.0.0.1", self.port))
            threading.Thread(target=self.pipe, args=(client, upstream, False), daemon=True).start()
            threading.Thread(target=self.pipe, args=(upstream, client, True), daemon=True).start()

    def pipe(self, source, target, answers):
        sent = 0
        try:
            while True:
                block = source.recv(65536)
                if not block:
                    break
                if answers and self.cuts == 0 and sent + len(block) > self.cut:
                    self.cuts += 1
                    self.closed_until = time.monotonic() + 0.5
                    target.sendall(block[:self.cut - sent])
                    break
                target.sendall(block)
                sent += len(block)
        except OSError:
            pass
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()


def download_cut_off(root):
    service = Service(os.path.join(root, "cut"))
    data = os.path.join(service.root, "client-data")
    folder = make_folder(service.root, "cut", {"large.bin": 3_000_000}, seed=11)
    proxy = CuttingProxy(service.ports[3], 1_000_000)
    try:
        code, out, err = job(service, data, folder, download_port=proxy.address)
        # The download queue goes on by itself from the bytes it holds once the service takes connections again:
        # the task never pauses, so the run has no interruption to report.
        check(proxy.cuts == 1 and "the download of large.bin was interrupted: " not in out and code == 0 and
              "downloaded large.bin" in out, "a download cut off goes on by itself and completes", out + err)
    finally:
        service.stop()


def reinstalled(root):
    service = Service(os.path.join(root, "reinstall"))
    data = os.path.join(service.root, "client-data")
    folder = make_folder(service.root, "kept", {"a.jpg": 3_000, "b.jpg": 50_000}, seed=11)
    try:
        code, out, err = job(service, data, folder)
        check(code == 0, "a first run uploads", out + err)
        check("already held" not in out, "a first run does not say the file storage held a file it was sent",
              out + err)
        marker = os.path.join(data, "Documents", "left-by-the-first-installation")
        open(marker, "w").close()
        before = service.stored_count()
        code, out, err = job(service, data, folder, reinstall=True)
        check(code == 0 and "reinstalled" in out and not os.path.exists(marker),
              "--reinstall deletes the application's folders before signing in", out + err)
        check("nothing was uploaded again" in out and service.stored_count() == before,
              "the run after a reinstall sends no content again", out + err)
        check_drive_holds(service, folder, "after the reinstall")
        check_private(data)
    finally:
        service.stop()


def content_bytes_received(service):
    """Stops the service and answers the content bytes it says it received."""
    service.stop()
    for line in open(service.log):
        if line.startswith("storage content bytes received "):
            return int(line.split()[-1])
    raise AssertionError("the service did not say the content bytes it received:\n" + open(service.log).read())


def camera_roll_through_the_sync(root):
    roll, roll_bytes = make_photos(os.path.join(root, "roll-source"), "roll", "roll")
    place = os.path.join(root, "roll")
    service = Service(place)
    data = os.path.join(place, "client-data")
    try:
        code, out, err = job(service, data, camera_roll=roll)
        check(code == 0 and "first moment sync: 3 new photos" in out and "3 photos" in out,
              "a first run backs the camera roll up through the first moment sync", out + err)
        check("already held" not in out, "the first backup does not say the file storage held a photo it was sent",
              out + err)
        check("moment sync after the backup: " in out and "(0 stored)" not in out and "screen: place picker" in out
              and "the moment's place: 家" in out,
              "once the backup has ended the timeline shows the service's day moments, and the place picker gives "
              "the first one a place", out + err)
        check("screen: selection" in out and "已选中" in out.split("screen: selection", 1)[1].split("screen: ", 1)[0]
              and "screen: share box" in out and "copied the share link: http" in out,
              "a long press and the moment's check select the first moment, whose share link is copied", out + err)
        check("screen: album picker" in out and "made the album 旅行 through its alert" in out
              and "the service's album 旅行 holds " in out,
              "the selection goes into the album 旅行, made through its alert", out + err)
        check("screen: album list\n" in out and "screen: album\n" in out and "screen: album menu\n" in out
              and "the album 旅行 shows " in out,
              "the album tab lists 旅行, whose grid shows its photos and opens its menu", out + err)
        check("bound the box TV0000001 as 客厅" in out and "screen: bound TVs\n" in out and "分享到相册成功" in out
              and "the service shows the album 旅行 on the box 客厅 (TV0000001)" in out,
              "a box is bound in the settings and the album 旅行 is shown on it", out + err)
    finally:
        first = content_bytes_received(service)
    check(first >= roll_bytes, "the first run sent the photos' bytes", "%d < %d" % (first, roll_bytes))
    service = Service(place)
    try:
        code, out, err = job(service, data, camera_roll=roll)
        check(code == 0 and "moment sync: 0 new photos" in out and "first moment sync" not in out,
              "a second run's sync finds nothing new to back up", out + err)
        check("found 家 among the own places" in out and "no stored moment" not in out,
              "a second run's timeline shows the stored moments, and the picker finds the own place", out + err)
        check("the album picker lists 旅行" in out and "made the album" not in out
              and "nothing was added again: 旅行 held the selected photos already" in out,
              "a second run finds the album 旅行 and adds nothing again", out + err)
        check("the album list shows 旅行 at once, from the stored albums" in out and "screen: album\n" in out,
              "a second run's album list shows 旅行 from the stored albums at once", out + err)
        check("该设备码对应的电视已经绑定" in out and "bound the box" not in out
              and "the album 旅行 shows on 客厅 already: nothing was sent" in out
              and "the service shows the album 旅行 on the box 客厅 (TV0000001)" in out,
              "a second run finds the box bound, sends nothing, and the album stays on it", out + err)
        code, out, err = job(service, data, camera_roll=roll, reinstall=True)
        check(code == 0 and "reinstalled" in out and "first moment sync: 0 new photos" in out and
              "the timeline shows 0 moments" not in out and not upload_rows(data),
              "after a reinstall the first sync finds every photo at the service and makes no upload task",
              out + err)
        check("no stored moment" not in out and "the moment's place: 家" in out,
              "after a reinstall the timeline shows the stored moments with their place", out + err)
    finally:
        later = content_bytes_received(service)
    check(later == 0, "the second and the reinstalled run send 0 content bytes", str(later))


PRINT_PARTNER = "print-partner-key:print-partner-secret"
PRINT_ACCOUNT = "demo@print.local:demo-print"
# The titles of the checkout's start-up alerts, as the dump shows them (the kit's table translates one).
STARTUP_ALERTS = ("Network Connection", "Product is not available", "初始化出错", "Temporary Error", "Work in Progress")


def screen_dump(out, name):
    """The dump printed under "screen: <name>" (up to the next screen), or ""."""
    head = "screen: %s\n" % name
    return out.split(head, 1)[1].split("screen: ", 1)[0] if head in out else ""


def print_setup(root):
    """The print road's folder, payment key pair (its private PEM file), camera roll and the run's flags."""
    place = os.path.join(root, "print")
    os.makedirs(place)
    key = os.path.join(place, "payment-key.pem")
    public = os.path.join(place, "payment-public-key.txt")
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", key],
                   check=True, capture_output=True)
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    with open(public, "w") as f:
        f.write(__import__("base64").b64encode(der).decode())
    roll, _ = make_photos(os.path.join(root, "print-source"), "roll", "small")
    new_photo, _ = make_photos(os.path.join(root, "print-source"), "new-photo", "new")
    road = ["--print", PRINT_PARTNER, "--print-account", PRINT_ACCOUNT, "--payment-key", public,
            "--new-photo", os.path.join(new_photo, "IMG_0100.JPG")]
    return place, key, roll, road


def print_road(root):
    """The print road: with a camera roll and a new photo, the run switches automatic backup off, takes the photo
    into the camera roll, selects it and a backed-up photo in the timeline, prints the print list, follows the
    upload, signs in to the print account in the checkout, picks a recipient, sets the quantity and online payment,
    places the order, pays it on the payment page, closes the kit and shows my prints, its coupons and the order
    history; a second run does the same with nothing to upload; --no-print skips the road; the service ends holding
    both orders confirmed and paid."""
    place, key, roll, road = print_setup(root)
    requests = os.path.join(place, "service-requests.log")
    service = Service(os.path.join(place, "service"),
                      extra=["--payment", key, "--print", PRINT_PARTNER, "--print-account", PRINT_ACCOUNT,
                             "--request-log", requests])
    data = os.path.join(place, "client-data")
    orders = []
    try:
        for run in ("first", "second"):
            code, out, err = job(service, data, camera_roll=roll, extra=road + ["--service-log", requests])
            backup = screen_dump(out, "photo backup settings")
            check(code == 0 and "照片自动备份" in backup and "automatic backup" in out
                  and "the camera took a new photo: IMG_0100.JPG is in the camera roll" in out,
                  "a %s run switches automatic backup off and takes a new photo" % run, out + err)
            print_list = screen_dump(out, "print list")
            check("冲印队列" in print_list and print_list.count("PXPhotoSquareCell") >= 2
                  and out.index("screen: print list") > out.rindex("screen: moments timeline")
                  and "selected the new photo and a backed-up one: 2 photos" in out,
                  "a %s run selects the new and a backed-up photo in the timeline and shows the print list" % run,
                  out + err)
            checkout = screen_dump(out, "checkout")
            # The job's --time-limit of 60 s is below the kit's wait for a signing and its margin.
            check("the print kit's steps may wait 75 s, not --time-limit's 60 s: the kit's signing of a request may "
                  "wait 60 s" in out.split("screen: print list\n", 1)[-1],
                  "a %s run says that the print kit's steps get the kit's wait for a signing" % run, out + err)
            check("ORDER SUMMARY" in checkout.upper() and "alerts:" not in checkout
                  and "the checkout fetched its product sheet, the application's info, the prices and the shipping "
                      "options" in out,
                  "a %s run shows the checkout fetched from the print service" % run, out + err)
            sign_in = screen_dump(out, "print sign-in")
            check("SIGN IN" in sign_in and "demo@print.local" in sign_in and "demo-print" not in sign_in
                  and re.search(r"signed in to the print account demo@print\.local; the checkout shows the recipient "
                                r"(张三|李四) and the order total ¥\d+\.\d\d", out),
                  "a %s run signs in to the print account (its password not shown) and the checkout shows its "
                  "recipient" % run, out + err)
            contacts = screen_dump(out, "contact list")
            if run == "first":
                edit = screen_dump(out, "contact edit")
                check("张三" in contacts and 'text="李四"' in edit and "310000" in edit and "13900139000" in edit
                      and "alerts:" not in edit
                      and "the recipient 李四 saved to the print account's address book" in out,
                      "the first run adds the recipient on the contact edit screen and saves it", out + err)
            else:
                check("李四" in contacts and "screen: contact edit" not in out
                      and "the contact list holds the recipient 李四 saved by an earlier run; picked it" in out,
                      "the second run picks the saved recipient on the contact list", out + err)
            priced = screen_dump(out, "checkout (priced)")
            check("QTY: 2" in priced and "Received Name:李四" in priced and "Coinlo" in priced and "alerts:" not in priced
                  and re.search(r"the checkout is priced: 2 sets of 2 photos to 李四, order total ¥\d+\.\d\d, paid online",
                                out),
                  "a %s run sets the quantity to 2 and online payment and shows the priced checkout" % run, out + err)
            summary = re.search(r"^print: order (\d+) confirmed, 2 prints of 2 photos, paid ¥(\d+\.\d\d) "
                                r"\((\d) photos? uploaded\)$", out, re.M)
            check(summary and summary.group(3) == ("1" if run == "first" else "0"),
                  "a %s run's summary says the order is confirmed and %s uploaded"
                  % (run, "the new photo was" if run == "first" else "no photo was"), out + err)
            number, amount = summary.group(1), summary.group(2)
            orders.append((number, amount))
            success, page = screen_dump(out, "order success"), screen_dump(out, "payment page")
            check("Order Number:%s" % number in success and "Close widget" in success
                  and re.search(r"WebView .* page=http://127\.0\.0\.1:\d+/pay\?order=.*%%22PLB_\d+_%s_\d+%%22.*"
                                r"total_fee%%3D%%22%s%%22" % (number, re.escape(amount)), page)
                  and 'tapped "付款" on the payment page' in out,
                  "a %s run shows the success screen, then the payment page of the order's number and amount, and "
                  "pays" % run, out + err)
            done = screen_dump(out, "order success (done)")
            check("Your order has been finished." in done and 'Label text="冲印订单%s下单成功"' % number in done
                  and "the kit and the print screen closed; the print list is empty" in out,
                  "a %s run shows the confirmed order with the status bar's message and closes the kit" % run,
                  out + err)
            timing = re.search(r"^print: PLACE ORDER to the confirmed order took (\d+\.\d) ms; the local service was "
                               r"answering the order's (\d+) requests for (\d+\.\d) ms of it", out, re.M)
            check(timing and int(timing.group(2)) >= 4 and float(timing.group(3)) <= float(timing.group(1)),
                  "a %s run times the order against the service's request log" % run, out + err)
            history = screen_dump(out, "order history")
            check("我的冲印" in screen_dump(out, "my prints") and "My Coupons" in screen_dump(out, "coupons")
                  and 'tag=500 text="%s"' % number in history
                  and out.index("screen: my prints") > out.index("screen: account")
                  and last_line(out).startswith("usage tracker: "),
                  "a %s run shows my prints, its coupons and the order in the order history, then signs out" % run,
                  out + err)
        code, out, err = job(service, data, camera_roll=roll, extra=road + ["--no-print"])
        check(code == 0 and "screen: print list" not in out and "screen: checkout" not in out
              and "screen: photo backup settings" not in out and last_line(out).startswith("usage tracker: "),
              "--no-print skips the print road", out + err)
    finally:
        service.stop()
    # What the service holds at its end: the recipient, both orders confirmed and paid, no processing record.
    held = open(service.log).read()
    check(len(set(orders)) == 2
          and "print account demo@print.local: 2 recipients (张三, 李四)" in held
          and all(re.search(r"^print order PLB_\d+_%s_\d+ CONFIRMED, total %s, to 李四$" % (n, re.escape(a)), held, re.M)
                  and re.search(r"^payment order PLB_\d+_%s_\d+ amount %s: pay, status 9000$" % (n, re.escape(a)), held,
                                re.M)
                  for n, a in orders)
          and "payments 2\n" in held and "print account demo@print.local: 0 processing records" in held,
          "the service holds the recipient, both orders confirmed and paid, and no processing record", held)


def print_road_refused(root):
    """A cancelled payment, a refused print password and a print service that is not running end the print road
    with the screen a user would see and status 1."""
    place, key, roll, road = print_setup(root)
    # A cancelled payment: the order error screen, status 1.
    service = Service(os.path.join(place, "service-cancel"),
                      extra=["--payment", key, "--print", PRINT_PARTNER, "--print-account", PRINT_ACCOUNT])
    try:
        code, out, err = job(service, os.path.join(place, "client-data-cancel"), camera_roll=roll,
                             extra=road + ["--payment-answer", "cancel"])
        error = screen_dump(out, "order error")
        check(code == 1 and 'tapped "取消" on the payment page' in out and re.search(r'text="Order\d+Order Failed"', error)
              and "Try again" in error
              and "screen: order success (done)" not in out and 'step "order confirmed":' in err,
              "--payment-answer cancel ends on the order error screen, status 1", out + err)
    finally:
        service.stop()
    # A print password the service refuses ends on the sign-in screen with its inline error; one the kit's own
    # check refuses (shorter than six characters) with its alert.
    for account, shows, said, what in (
            ("demo@print.local:wrong-password", "Label text=\"Account doesn't exist or the password is incorrect\"",
             "Account doesn't exist or the password is incorrect", "its inline error"),
            ("demo@print.local:wrong", "message=\"The password needs to have at least six digits\"",
             "The password needs to have at least six digits", "its alert")):
        service = Service(os.path.join(place, "service-" + account.rsplit(":", 1)[1]),
                          extra=["--payment", key, "--print", PRINT_PARTNER, "--print-account", PRINT_ACCOUNT])
        try:
            code, out, err = job(service, os.path.join(place, "client-data-" + account.rsplit(":", 1)[1]),
                                 camera_roll=roll, extra=road[:2] + ["--print-account", account] + road[4:])
            failed = screen_dump(out, "print sign-in (failed)")
            check(code == 1 and "SIGN IN" in failed and shows in failed and "screen: checkout (priced)" not in out
                  and re.search(r'step "print sign-in": the print sign-in was refused: .*%s' % re.escape(said), err),
                  "--print-account %s ends on the sign-in screen with %s, status 1" % (account, what), out + err)
        finally:
            service.stop()
    # The same runs against a service without the print service.
    service = Service(os.path.join(place, "no-print-service"))
    data = os.path.join(place, "client-data-2")
    try:
        code, out, err = job(service, data, camera_roll=roll, extra=road)
        failed = screen_dump(out, "checkout (failed)")
        check(code == 1 and "screen: print list" in out and "screen: checkout\n" not in out
              and "ORDER SUMMARY" in failed and any('alerts: alert title="%s"' % title in failed for title in STARTUP_ALERTS)
              and 'step "checkout": an alert came in place of the checkout' in err,
              "a print service that is not running ends the run at the checkout's start-up alert, status 1",
              out + err)
    finally:
        service.stop()


def scan_from_the_side_menu(root):
    """The camera sees a QR code of a TV box's device code (made with qrencode): the first run scans it from the
    side menu's QR-code button and binds the box, the second finds it bound; a camera without a code fails the
    step with the scan screen's dump."""
    place = os.path.join(root, "scan")
    service = Service(place)
    data = os.path.join(place, "client-data")
    camera = os.path.join(place, "camera")
    os.makedirs(camera)
    subprocess.run(["qrencode", "-o", os.path.join(camera, "tv-code.png"), "-s", "8", "-m", "4",
                    "http://127.0.0.1/tv?devc_serial=123456789"], check=True)
    # A picture without a code: a gray square.
    blank = os.path.join(place, "blank")
    os.makedirs(blank)
    subprocess.run(["/usr/bin/python3", "-c", "import sys; from PIL import Image; "
                    "Image.new('L', (300, 300), 200).save(sys.argv[1])", os.path.join(blank, "wall.png")], check=True)
    try:
        code, out, err = job(service, data, extra=["--camera", camera])
        scan = out.split("screen: scan\n", 1)[1].split("screen: ", 1)[0] if "screen: scan\n" in out else ""
        input_screen = out.split("screen: device-code input\n", 1)[1].split("screen: ", 1)[0] \
            if "screen: device-code input\n" in out else ""
        check(code == 0 and "扫一扫" in scan and "请将二维码置于上方框中" in scan
              and 'TextField text="123456789"' in input_screen
              and "the scan read the device code 123456789 of a box not bound yet" in out
              and "bound the box 123456789 as 书房" in out,
              "a first run scans the box's code from the side menu and binds it on the device-code input", out + err)
        code, out, err = job(service, data, extra=["--camera", camera])
        check(code == 0 and "screen: scan\n" in out and "screen: device-code input" not in out
              and 'buttons=[0 "分享其他相册到此电视", 1 "查看分享中的相册", 2 "关闭" cancel]' in out
              and "screen: albums on the TV" in out and "the box shows 1 album" in out,
              "a second run finds the box bound: its sheet, and the albums shown on it", out + err)
        code, out, err = job(service, data, extra=["--camera", blank, "--time-limit", "20"])
        failed = out.split("screen: scan (failed)\n", 1)[1] if "screen: scan (failed)\n" in out else ""
        check(code == 1 and "扫一扫" in failed and "no device code read by the scan within 20 s" in err,
              "a camera that sees no code ends the run with status 1 and the scan screen's dump", out + err)
    finally:
        service.stop()


def files_beside_the_camera_roll(root):
    """A first run with 302 files and a camera roll: the engine starts a file's upload while the roll is still
    being scanned, and the summary still counts it as sent; the photo picker's visit of the folder leaves its
    first page cached, and the largest file, on a later page, is still found, downloaded and shown."""
    place = os.path.join(root, "beside")
    service = Service(place)
    data = os.path.join(place, "client-data")
    sizes = dict({"video.mp4": 12_000_000, "note.txt": 2_000}, **many_files("clip"))
    folder = make_folder(place, "files", sizes, seed=31)
    roll, roll_bytes = make_photos(os.path.join(root, "beside-source"), "roll", "one")
    try:
        code, out, err = job(service, data, folder, camera_roll=roll)
        check(code == 0 and "uploading 302 files into /files" in out and "photo picker: 上传任务已添加" in out,
              "a first run uploads the files and backs the camera roll up", out + err)
        check("already held" not in out, "its summary does not say the file storage held a file it was sent",
              out + err)
        check("downloaded video.mp4" in out and 'text="video.mp4"' in screen_dump(out, "folder /files"),
              "the largest file, listed after the first page of its folder, is downloaded and its row shown",
              out + err)
        check_drive_holds(service, folder, "302 files beside the camera roll", roll=roll)
    finally:
        received = content_bytes_received(service)
    expected = sum(sizes.values()) + roll_bytes
    check(received == expected, "the file storage received every file and photo once",
          "%d, not %d" % (received, expected))


def album_picker_alert(root):
    """The photo service answers the album list with no list in it: the album picker shows its "网络故障" alert,
    and the run says that nothing was added, answers the alert, cancels the picker and leaves the selection as a
    person would, and goes on to the album tab and the sign-out."""
    place = os.path.join(root, "album-alert")
    service = Service(place, extra=["--unusable-album-list"])
    data = os.path.join(place, "client-data")
    roll, _ = make_photos(os.path.join(root, "album-alert-source"), "roll", "one")
    try:
        code, out, err = job(service, data, camera_roll=roll)
        picker = screen_dump(out, "album picker with an alert")
        check(code == 0 and 'alert title="网络故障"' in picker and "the album picker has no list: no photo was added" in out
              and "the album picker cancelled" in out
              and out.index("the album picker cancelled") < out.index("screen: album list\n")
              and last_line(out).startswith("usage tracker: "),
              "an album picker with an alert is answered and cancelled, and the run goes on to its end", out + err)
        with contextlib.closing(sqlite3.connect(os.path.join(place, "service-data", "albums-U-demo.sqlite"))) as db:
            albums = db.execute("SELECT COUNT(*) FROM album").fetchone()[0]
        check(albums == 0, "no album was made", str(albums))
    finally:
        service.stop()


def relisting_fails(root):
    """The drive fails a folder's new listing once it has said that the folder changed (--failing-relistings): the
    root, cached by the file browser, changes with the shared folder, so the run's own listing of it is answered
    from the cache, told that it changed, and listed anew, which fails. The run ends at once, saying that the
    listing failed and why, rather than taking the root for empty."""
    place = os.path.join(root, "relisting")
    service = Service(place, extra=["--failing-relistings"])
    data = os.path.join(place, "client-data")
    folder = make_folder(place, "relisted", {"a.txt": 100}, seed=7)
    try:
        code, out, err = job(service, data, folder)
        check(code == 1 and 'plimbo_run: step "transfers": the listing of / failed: ' in err and
              "Sanitizer" not in err and "uploading" not in out,
              "a listing that fails after the folder changed ends the run with its error", out + err)
    finally:
        service.stop()


class RestartingProxy(LocalProxy):
    """Forwards connections to `port`. At the first connection for which `when()` holds, the service is killed
    (kill -9) and started again on the same ports and data after `down` seconds; that connection is held until
    the new service listens and then forwarded to it when `hold`, else dropped. While the service is down,
    connections are refused as a dead service refuses them (closed at once)."""

    def __init__(self, service, port, when, down=2.0, hold=False):
        self.service, self.when, self.down, self.hold = service, when, down, hold
        self.restarted = threading.Event()
        self.killed = False
        super().__init__(port)

    def restart(self):
        time.sleep(self.down)
        self.service.start()
        self.restarted.set()

    def serve(self):
        while True:
            client, _ = self.listener.accept()
            if not self.killed and self.when():
                self.killed = True
                self.service.kill()
                threading.Thread(target=self.restart, daemon=True).start()
                if not self.hold:
                    client.close()
                    continue
                self.restarted.wait(60)
            try:
                upstream = socket.create_connection(("127.0.0.1", self.port))
            except OSError:
                client.close()
                continue
            threading.Thread(target=self.pipe, args=(client, upstream), daemon=True).start()
            threading.Thread(target=self.pipe, args=(upstream, client), daemon=True).start()

    @staticmethod
    def pipe(source, target):
        try:
            while True:
                block = source.recv(65536)
                if not block:
                    break
                target.sendall(block)
        except OSError:
            pass
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()


class HoldingProxy(LocalProxy):
    """Forwards connections to `port`, each once `release` is set; `connected` is set at the first."""

    def __init__(self, port):
        self.connected, self.release = threading.Event(), threading.Event()
        super().__init__(port)

    def serve(self):
        while True:
            client, _ = self.listener.accept()
            self.connected.set()
            self.release.wait(LIMIT)
            upstream = socket.create_connection(("127.0.0.1", self.port))
            threading.Thread(target=RestartingProxy.pipe, args=(client, upstream), daemon=True).start()
            threading.Thread(target=RestartingProxy.pipe, args=(upstream, client), daemon=True).start()


def full_disk_under_the_uploads(root):
    """The data folder's disk fills up while a file is being stored (its upload held at the storage host until
    then): the engine's next write of its database fails and it pauses, which the run says; the uploads cannot
    finish within the limit, and the run ends with status 1 saying that the disk is full. With room again, the
    next run uploads the file. Needs a disk of its own (a tmpfs, which only a superuser may mount): skipped
    elsewhere."""
    place = os.path.join(root, "full-disk")
    disk = os.path.join(place, "disk")
    os.makedirs(disk)
    try:
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m,mode=700", "tmpfs", disk],
                                 capture_output=True)
    except OSError as error:
        mounted = subprocess.CompletedProcess([], 1, b"", str(error).encode())
    if mounted.returncode != 0:
        print("skipped: no disk of its own can be mounted here:", mounted.stderr.decode().strip(), flush=True)
        return
    try:
        service = Service(os.path.join(place, "service"))
        data = os.path.join(disk, "client-data")
        folder = make_folder(place, "docs", {"a.bin": 300_000}, seed=53)
        proxy = HoldingProxy(service.ports[2])
        hosts = "127.0.0.1:%d,127.0.0.1:%d,127.0.0.1:%d" % (service.ports[1], proxy.address, service.ports[3])
        filler = os.path.join(disk, "filler")
        try:
            process = job(service, data, folder, storage_hosts=hosts, background=True, extra=["--time-limit", "20"])
            check(proxy.connected.wait(LIMIT), "the run's upload reached the storage host")
            try:
                with open(filler, "wb", buffering=0) as f:
                    while True:
                        f.write(bytes(65536))
            except OSError as error:
                check(error.errno == errno.ENOSPC, "the disk is full", str(error))
            proxy.release.set()
            out, err = process.communicate(timeout=LIMIT)
            out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
            check(process.returncode == 1 and "  uploads paused: the disk is full (database or disk is full" in out
                  and 'step "transfers": the uploads did not finish in time: they are paused: the disk is full' in err,
                  "uploads the full disk holds up end the run with status 1, saying that the disk is full", out + err)
            os.remove(filler)
            code, out, err = job(service, data, folder)
            check(code == 0, "with room again, the next run completes", out + err)
            check_drive_holds(service, folder, "after the full disk")
        finally:
            service.stop()
    finally:
        subprocess.run(["umount", "-l", disk])


def gateway_sessions(service):
    with contextlib.closing(sqlite3.connect(os.path.join(service.root, "service-data", "gateway-sessions.sqlite"),
                                            timeout=30)) as db:
        return db.execute("SELECT COUNT(*) FROM session").fetchone()[0]


def service_restarted_under_a_signed_in_run(root):
    """The service killed and started again on its data while the run is signed in (its first upload waits
    meanwhile): the run's uploads, listing, download, account screen and sign-out go on with the session and
    tokens it had, without a second sign-in. Killed again as the download begins and back 2 s later: the
    download pauses and is resumed."""
    service = Service(os.path.join(root, "restart"))
    data = os.path.join(service.root, "client-data")
    folder = make_folder(service.root, "kept", {"a.txt": 5_000, "b.bin": 300_000, "c.bin": 2_000_000}, seed=41)
    upload = RestartingProxy(service, service.ports[2], when=lambda: True, hold=True)
    download = RestartingProxy(service, service.ports[3], when=upload.restarted.is_set)
    try:
        hosts = "127.0.0.1:%d,127.0.0.1:%d,127.0.0.1:%d" % (service.ports[1], upload.address, download.address)
        code, out, err = job(service, data, folder, storage_hosts=hosts)
        check(upload.restarted.is_set() and code == 0 and out.count("signed in as demo") == 1 and
              "signed out" in out, "a run whose service restarts under it goes on with its session and tokens",
              out + err)
        check(download.restarted.is_set() and "the download of c.bin was interrupted" in out and
              "downloaded c.bin" in out, "a download the restart interrupts pauses, is resumed and completes",
              out + err)
        check(gateway_sessions(service) == 1, "it signed in once: the gateway opened one session",
              str(gateway_sessions(service)))
        check_drive_holds(service, folder, "after the restart")
    finally:
        service.stop()


def service_forgot_the_sign_in(root):
    """A run ended signed in, and the service then lost every sign-in (its data gone): the next run meets the
    welcome screen the application signed itself out to when its sign-in was refused, and signs in again,
    never waiting for a screen that cannot come."""
    service = Service(os.path.join(root, "forgot"))
    data = os.path.join(service.root, "client-data")
    folder = make_folder(service.root, "forgot", {"a.txt": 5_000, "b.bin": 300_000}, seed=45)
    try:
        code, out, err = job(service, data, folder, crash_at="download")
        check(code == -9, "a run ended signed in", out + err)
        service.kill()
        shutil.rmtree(os.path.join(service.root, "service-data"))
        service.start()
        started = time.monotonic()
        code, out, err = job(service, data, folder)
        # The application may sign itself out before the run's first look (then it launched signed out) or
        # while the run goes to the account screen.
        check(code == 0 and ("the application signed itself out: the service no longer knows its sign-in" in out or
                             "launched signed out" in out) and
              out.count("signed in as demo") == 1 and time.monotonic() - started < 40,
              "the next run signs in again from the welcome screen", out + err)
        check_drive_holds(service, folder, "after the service forgot the sign-in")
    finally:
        service.stop()


def stored_md5s(service):
    with contextlib.closing(sqlite3.connect(os.path.join(service.root, "storage-data", "index.db"), timeout=30)) as db:
        return {row[0] for row in db.execute("SELECT md5 FROM content")}


def service_killed_during_an_upload(root):
    """The service killed during the uploads (once one file is stored) and started again 2 s later: the run
    ends with every file on the drive once, or with the reason of the upload it could not make, and then the
    next run sends exactly the files the storage did not hold."""
    service = Service(os.path.join(root, "outage"))
    data = os.path.join(service.root, "client-data")
    sizes = {"a.txt": 5_000, "b.bin": 300_000, "c.bin": 700_000, "d.bin": 900_000}
    folder = make_folder(service.root, "outage", sizes, seed=43)
    held = {}
    def one_stored():
        md5s = stored_md5s(service)
        if not md5s:
            return False
        held["md5s"] = md5s
        return True
    proxy = RestartingProxy(service, service.ports[2], when=one_stored)
    try:
        hosts = "127.0.0.1:%d,127.0.0.1:%d,127.0.0.1:%d" % (service.ports[1], proxy.address, service.ports[3])
        code, out, err = job(service, data, folder, storage_hosts=hosts)
        check(proxy.killed and proxy.restarted.wait(30), "the service was killed during the uploads and restarted",
              out + err)
        if code == 0:
            check_drive_holds(service, folder, "a run through an outage")
            return
        check(code == 1 and "failed after its attempts" in err, "a run whose upload spent its attempts ends with the "
              "reason", out + err)
        missing = sum(size for name, size in sizes.items()
                      if hashlib.md5(open(os.path.join(folder, name), "rb").read()).hexdigest() not in held["md5s"])
        code, out, err = job(service, data, folder)
        check(code == 0, "the next run completes", out + err)
        check_drive_holds(service, folder, "the run after an outage")
    finally:
        received = content_bytes_received(service)
    check(received == missing, "the next run sent exactly the files the storage did not hold",
          "received %d, missing %d" % (received, missing))


def a_second_service_on_a_busy_port(root):
    """A second service on the port of a running one exits at once with its reason; the first one's run and its
    figures are as they would be alone; and scripts/run.sh says so before it builds anything."""
    service = Service(os.path.join(root, "busy"))
    data = os.path.join(service.root, "client-data")
    folder = make_folder(service.root, "busy", {"a.txt": 5_000, "b.bin": 300_000}, seed=47)
    try:
        second = subprocess.run([SERVICE, "--port", str(service.ports[0]), "--client", "local-client:local-secret",
                                 "--data", os.path.join(service.root, "second-data"), "--account", "demo:demo"],
                                capture_output=True, timeout=30)
        check(second.returncode == 1 and
              b"127.0.0.1:%d is in use by another process" % service.ports[0] in second.stderr and not second.stdout,
              "a second service on a busy port exits with its reason", str(second))
        state = os.path.join(service.root, "run-state")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "run.sh")
        started = time.monotonic()
        refused = subprocess.run(["bash", script], capture_output=True, timeout=60,
                                 env=dict(os.environ, PLIMBO_PORT=str(service.ports[0]), PLIMBO_STATE=state))
        check(refused.returncode == 1 and b"port %d of 127.0.0.1 is in use" % service.ports[0] in refused.stderr and
              not os.path.exists(state) and time.monotonic() - started < 20,
              "scripts/run.sh on a busy port says so before it builds or starts anything", str(refused))
        code, out, err = job(service, data, folder)
        check(code == 0, "the first service's run completes", out + err)
    finally:
        received = content_bytes_received(service)
    check(received == 305_000, "the first service counted what its run sent", str(received))


def closed_port(root):
    """A service address where nothing listens: the network alert on the sign-in screen, status 1."""
    place = os.path.join(root, "closed")
    os.makedirs(place)
    command = [RUN, "--service", "http://127.0.0.1:%d" % free_ports(1)[0], "--data", os.path.join(place, "data"),
               "--time-limit", "60"]
    process = subprocess.run(command, cwd=place, capture_output=True, timeout=LIMIT)
    out, err = process.stdout.decode("utf-8", "replace"), process.stderr.decode("utf-8", "replace")
    check(process.returncode == 1 and "screen: sign-in refused" in out and "网络故障" in out and
          'step "sign-in"' in err, "a closed port shows the network alert on the sign-in screen", out + err)
    after = out.partition("screen: sign-in form after the refusal\n")[2]
    check("QMGuideLoginView" in after and 'TextField text="demo"' in after and "alerts:" not in after,
          "the alert answered, the run stops on the sign-in form it shows again", out)


def last_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def every_flag(root):
    """Each flag of --help once: the bad ones end at once with status 2 before the launch; one run passes every
    value flag itself and completes."""
    place = os.path.join(root, "flags")
    service = Service(place)
    data = os.path.join(place, "client-data")
    folder = make_folder(place, "mine", {"a.txt": 4_000}, seed=41)
    roll = make_folder(os.path.join(root, "flags-source"), "roll", {"IMG_1.JPG": 20_000}, seed=42)
    plain_file = os.path.join(folder, "a.txt")
    try:
        process = subprocess.run([RUN, "--help"], capture_output=True, timeout=LIMIT)
        out = process.stdout.decode()
        check(process.returncode == 0 and out.startswith("usage: plimbo_run") and
              last_line(out).endswith("roll stay") and all(flag in out for flag in (
                  "--service", "--client", "--account", "--storage", "--storage-secret", "--folder", "--camera-roll",
                  "--data", "--time-limit", "--usage", "--usage-rc4", "--aid", "--qkdid", "--usage-dictionaries",
                  "--print", "--crash-at", "--reinstall", "--camera", "--no-scan", "--print-account", "--payment-key",
                  "--payment-answer", "--new-photo", "--no-print")), "--help lists every flag, status 0",
              out)
        refused = [
            (["--bogus"], "unknown flag --bogus"),
            (["--time-limit"], "--time-limit needs a value"),
            (["--time-limit", "soon"], "--time-limit must be a number of seconds above 0"),
            (["--time-limit", "0"], "--time-limit must be a number of seconds above 0"),
            (["--account", "demo"], "--account must be NAME:PASSWORD"),
            (["--client", "local-client"], "--client must be ID:SECRET"),
            (["--print", "partner"], "--print must be APPKEY:SECRET"),
            (["--print-account", "demo:demo"], "--print-account must be EMAIL:PASSWORD"),
            (["--payment-answer", "later"], "--payment-answer must be pay or cancel"),
            (["--payment-key", plain_file], "the file holds no Base64 key"),
            (["--new-photo", os.path.join(place, "no-photo.jpg")], "not a file that can be read"),
            (["--folder", os.path.join(place, "missing")], "the folder does not exist"),
            (["--folder", plain_file], "not a folder"),
            (["--camera-roll", os.path.join(place, "no-roll")], "the folder does not exist"),
            (["--camera", os.path.join(place, "no-camera")], "the folder does not exist"),
            (["--crash-at", "lunch"], "--crash-at names no moment"),
        ]
        for flags, message in refused:
            started = time.monotonic()
            process = subprocess.run([RUN, "--data", data, "--service", "http://127.0.0.1:%d" % service.ports[0]] +
                                     flags, cwd=place, capture_output=True, timeout=LIMIT)
            out, err = process.stdout.decode("utf-8", "replace"), process.stderr.decode("utf-8", "replace")
            check(process.returncode == 2 and message in last_line(err) and last_line(err).startswith("plimbo_run: ")
                  and "screen:" not in out and not os.path.exists(data) and time.monotonic() - started < 20,
                  "%s ends at once before the launch: status 2, %r" % (" ".join(flags), message), out + err)
        hosts = ",".join("127.0.0.1:%d" % p for p in service.ports[1:])
        command = [RUN, "--service", "http://127.0.0.1:%d/" % service.ports[0], "--client", "local-client:local-secret",
                   "--account", "demo:demo", "--storage", hosts, "--storage-secret", "local-storage-secret",
                   "--folder", folder, "--camera-roll", roll, "--data", data, "--time-limit", "90",
                   "--usage", USAGE_APP, "--usage-rc4", RC4_KEY, "--aid", AID_TOKEN, "--qkdid", QKDID,
                   "--usage-dictionaries", DICTIONARIES, "--print", "partner-key:partner-secret", "--reinstall",
                   "--camera", folder, "--no-scan", "--print-account", PRINT_ACCOUNT, "--payment-answer", "pay",
                   "--no-print"]
        process = subprocess.run(command, cwd=place, capture_output=True, timeout=LIMIT)
        out, err = process.stdout.decode("utf-8", "replace"), process.stderr.decode("utf-8", "replace")
        check(process.returncode == 0 and "reinstalled" in out and "first moment sync: 1 new photos" in out and
              "downloaded a.txt" in out and last_line(out).startswith("usage tracker: ") and
              "held lines uploaded" in last_line(out) and "screen: scan" not in out,
              "a run with every value flag given completes (--no-scan: without the scan)", out + err)
        check_drive_holds(service, folder, "every flag", roll=roll)
    finally:
        service.stop()


def empty_files(root):
    place = os.path.join(root, "empty-files")
    service = Service(place)
    data = os.path.join(place, "client-data")
    folder = make_folder(place, "sizes", {"empty.txt": 0, "one.txt": 1, "large.bin": 20 * 1024 * 1024}, seed=51)
    try:
        started = time.monotonic()
        code, out, err = job(service, data, folder)
        check(code == 0 and "skipped empty.txt: an empty file is not uploaded" in out.splitlines() and
              "downloaded large.bin" in out and "; 1 local file skipped" in out and
              "did not finish in time" not in err and time.monotonic() - started < LIMIT,
              "an empty file is skipped with its reason, the others are uploaded", out + err)
        held = drive_folder(service, "sizes")
        check(sorted(held) == ["large.bin", "one.txt"] and
              all(service.content(held[n][0]) == open(os.path.join(folder, n), "rb").read() for n in held),
              "the drive holds the 1-byte and the 20 MiB file with their bytes", str(held))
        before = service.stored_count()
        code, out, err = job(service, data, folder)
        check(code == 0 and "nothing was uploaded again" in out and service.stored_count() == before and
              "skipped empty.txt: an empty file is not uploaded" in out.splitlines(),
              "a second run sends nothing again", out + err)
    finally:
        service.stop()


def kill_after_sign_in(service, data, folder):
    """Starts a run and kills it (SIGKILL) once it shows the main screens after its sign-in."""
    process = job(service, data, folder, background=True)
    for line in iter(process.stdout.readline, b""):
        if line.startswith(b"screen: file browser"):
            break
    process.kill()
    process.communicate(timeout=LIMIT)
    check(process.returncode == -9, "a run killed after its sign-in")


def after_a_failed_run(root):
    place = os.path.join(root, "after")
    service = Service(place)
    data = os.path.join(place, "client-data")
    folder = make_folder(place, "after", {"a.txt": 3_000, "b.bin": 90_000}, seed=61)
    try:
        code, out, err = job(service, data, os.path.join(place, "no-such-folder"))
        check(code == 2 and "screen:" not in out and "the folder does not exist" in last_line(err),
              "a run with a missing folder ends before the launch, status 2", out + err)
        code, out, err = job(service, data, folder)
        check(code == 0 and "launched signed out" in out, "the next plain run completes", out + err)
        kill_after_sign_in(service, data, folder)
        code, out, err = job(service, data, folder)
        check(code == 0 and "launched signed in" in out and out.index("screen: account") < out.index("signed in as"),
              "a plain run after a run killed when signed in signs out first and completes", out + err)
        kill_after_sign_in(service, data, folder)
    finally:
        service.stop()
    # The service started again knows no session of the earlier one: the application signs itself out.
    service = Service(place)
    try:
        code, out, err = job(service, data, folder)
        check(code == 0 and "launched signed in" in out and "no side menu" not in err,
              "a plain run after a kill and a new start of the service completes", out + err)
        check_drive_holds(service, folder, "after the runs that ended early")
    finally:
        service.stop()


def empty_drive(root):
    place = os.path.join(root, "empty-drive")
    service = Service(place)
    data = os.path.join(place, "client-data")
    folder = make_folder(place, "first", {"first.txt": 2_000}, seed=71)
    with service.drive() as db:
        db.execute("DELETE FROM node WHERE id != 1")
    try:
        code, out, err = job(service, data, folder)
        browser = out[out.index("screen: file browser"):out.index("screen: side menu")] if "screen: side menu" in out \
            else ""
        check(code == 0 and "哎呦，您还没有上传文件呀~" in browser and "rows=0" in browser,
              "an empty drive shows the file browser's empty view and the run goes on", out + err)
        check_drive_holds(service, folder, "an empty drive")
    finally:
        service.stop()


def doc_names_every_screen(root):
    """docs/MAIN_JOB.md names every screen the main job prints (each name a "..."_screen literal of
    tools/plimbo_run.cpp, written `screen: <name>` in the doc) and every step a run can end in, and names no
    screen or step the job does not have."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "plimbo_run.cpp"), encoding="utf-8") as f:
        code = "\n".join(line for line in f if not line.lstrip().startswith("//"))
    with open(os.path.join(here, "..", "docs", "MAIN_JOB.md"), encoding="utf-8") as f:
        doc = f.read()
    screens = set(re.findall(r'"([^"\\]+)"_screen', code))
    steps = set(re.findall(r'\bgStep = "([^"]+)"', code))
    check(len(screens) > 50 and len(steps) > 40, "the job's screens and steps are found in its code",
          "%d screens, %d steps" % (len(screens), len(steps)))
    named = {" ".join(name.split()) for name in re.findall(r"`screen:\s+([^`]+)`", doc)}
    check(screens == named, "docs/MAIN_JOB.md names the screens the main job prints, and no other",
          "not in the doc: %s\nnot in the code: %s" % (sorted(screens - named), sorted(named - screens)))
    said = set()
    for group in re.findall(r'\bsteps? ("[^"]+"(?:(?:,| and|, then) "[^"]+")*)', " ".join(doc.split())):
        said |= {name for name in re.findall(r'"([^"]+)"', group) if "<" not in name}
    # The print kit's screens of my prints are steps of their own names.
    check(steps <= said and said <= steps | screens, "docs/MAIN_JOB.md names the steps a run can end in, and no other",
          "not in the doc: %s\nnot in the code: %s" % (sorted(steps - said), sorted(said - steps - screens)))


# The checks, in the order a plain run takes them. CTest runs each as a test of
# its own (tools/CMakeLists.txt asks for them with --list), side by side.
CHECKS = ["crashes_at_five_moments", "two_runs_at_once", "ended_early_many_times", "odd_local_files",
          "download_cut_off", "reinstalled", "camera_roll_through_the_sync", "scan_from_the_side_menu",
          "files_beside_the_camera_roll", "album_picker_alert", "relisting_fails", "print_road", "print_road_refused",
          "closed_port", "service_restarted_under_a_signed_in_run", "service_killed_during_an_upload",
          "service_forgot_the_sign_in", "full_disk_under_the_uploads", "a_second_service_on_a_busy_port", "every_flag", "empty_files",
          "after_a_failed_run", "empty_drive", "doc_names_every_screen"]


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(CHECKS))
        return
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="plimbo-run-test-") as root:
        for name in sys.argv[2:] or CHECKS:
            globals()[name](root)
    print("all checks hold in %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
