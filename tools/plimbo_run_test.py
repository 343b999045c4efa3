#!/usr/bin/env python3
"""The main job (plimbo_run) run as a user and as a hostile environment runs
it, against the local service (plimbo_service) on free ports:

- killed at five moments (hashing, a chunked upload, a file stored but not
  committed, a download, the sign-out) and run again on the same data each
  time: every file is in the drive once, with its own bytes (a run after a
  kill while signed in launches on the main screens and signs out through
  the account screen first); a third run sends no content;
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
- a download cut off by the network: reported at once, resumed, completed;
- run again with --reinstall: the application's folders go, the same user
  signs in again and no content is sent again;
- a camera roll backed up through the moment sync, then run again and again
  with --reinstall: the later runs send no content bytes and make no upload
  task, and the timeline shows the photos;
- everything in the data folders private to the user.

Usage: plimbo_run_test.py BUILD_DIR (the build holding tools/plimbo_run and
testing/plimbo_service). Prints a line per check; exit status 0 when all hold.
"""
import contextlib
import glob
import hashlib
import os
import random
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

    def __init__(self, root):
        self.root = root
        os.makedirs(root, exist_ok=True)
        self.ports = free_ports(4)
        self.log = os.path.join(root, "service.log")
        self.process = subprocess.Popen(
            [SERVICE, "--port", str(self.ports[0]), "--client", "local-client:local-secret",
             "--gateway-host", "127.0.0.1", "--data", os.path.join(root, "service-data"), "--account", "demo:demo",
             "--storage", "plimbo:local-storage-secret", "--storage-dir", os.path.join(root, "storage-data"),
             "--storage-ports", ",".join(map(str, self.ports[1:])), "--track", "3f9a1c0e7b2d48e6a5c1f08d9e7b6a24",
             "--aid", AID_TOKEN, "--usage", USAGE_APP, "--usage-rc4", RC4_KEY],
            stdout=open(self.log, "w"), stderr=subprocess.STDOUT)
        for _ in range(600):
            with open(self.log) as f:
                if f.read().count("storage ") >= 3:
                    return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("the local service did not start:\n" + open(self.log).read())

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
        background=False, reinstall=False, camera_roll=None):
    hosts = ["127.0.0.1:%d" % p for p in service.ports[1:]]
    if download_port:
        hosts[2] = "127.0.0.1:%d" % download_port
    command = [RUN, "--service", "http://127.0.0.1:%d" % service.ports[0], "--storage", ",".join(hosts),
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


def check_drive_holds(service, folder, what):
    held = drive_folder(service, os.path.basename(folder))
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
            # Each round brings new content under the same names.
            folder = make_folder(service.root, "round%d" % (k + 1), sizes, seed=k)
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
        check("; %d local files skipped" % len(skipped) in out, "the summary counts the skipped files", out)
        check(drive_folder(service, "odd").keys() == {"good.txt"}, "the rest is uploaded")
        # The file browser's dump writes the new line as "\n", whose backslash is escaped in turn.
        check("\x1b" not in out and "\x07" not in out and "evil\\x1b[2J\\x1b[1;1H\\\\nsummary: all is well\\x07" in out
              and not any(line.startswith("summary: all is well") for line in out.splitlines()),
              "a drive entry's name is shown with its control characters escaped", out)
        loop = os.path.join(service.root, "loop")
        os.symlink(loop, loop)
        code, out, err = job(service, data, loop)
        check(code == 1 and "cannot be read: Too many levels of symbolic links" in err and "terminate" not in err,
              "a folder that is a link loop ends the run with its reason", out + err)
        check_private(data)
    finally:
        service.stop()


class CuttingProxy:
    """Forwards connections to `port`; the first answer longer than `cut` bytes is cut off there, as a
    restarted service cuts it, and connections are refused for a moment after."""

    def __init__(self, port, cut):
        self.port, self.cut, self.cuts, self.closed_until = port, cut, 0, 0.0
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.address = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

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
        check(proxy.cuts == 1 and "the download of large.bin was interrupted: " in out and code == 0 and
              "downloaded large.bin" in out, "a download cut off is reported at once, resumed and completed", out + err)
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
    finally:
        first = content_bytes_received(service)
    check(first >= roll_bytes, "the first run sent the photos' bytes", "%d < %d" % (first, roll_bytes))
    service = Service(place)
    try:
        code, out, err = job(service, data, camera_roll=roll)
        check(code == 0 and "moment sync: 0 new photos" in out and "first moment sync" not in out,
              "a second run's sync finds nothing new to back up", out + err)
        code, out, err = job(service, data, camera_roll=roll, reinstall=True)
        check(code == 0 and "reinstalled" in out and "first moment sync: 0 new photos" in out and
              "the timeline shows 0 moments" not in out and not upload_rows(data),
              "after a reinstall the first sync finds every photo at the service and makes no upload task",
              out + err)
    finally:
        later = content_bytes_received(service)
    check(later == 0, "the second and the reinstalled run send 0 content bytes", str(later))


def files_beside_the_camera_roll(root):
    """A first run with files and a camera roll: the engine starts a file's upload while the roll is still
    being scanned, and the summary still counts it as sent."""
    place = os.path.join(root, "beside")
    service = Service(place)
    data = os.path.join(place, "client-data")
    folder = make_folder(place, "files", {"video.mp4": 12_000_000, "note.txt": 2_000}, seed=31)
    roll, roll_bytes = make_photos(os.path.join(root, "beside-source"), "roll", "one")
    try:
        code, out, err = job(service, data, folder, camera_roll=roll)
        check(code == 0, "a first run uploads the files and backs the camera roll up", out + err)
        check("already held" not in out, "its summary does not say the file storage held a file it was sent",
              out + err)
    finally:
        received = content_bytes_received(service)
    check(received == 12_002_000 + roll_bytes, "the file storage received every file and photo once",
          "%d, not %d" % (received, 12_002_000 + roll_bytes))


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


def main():
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="plimbo-run-test-") as root:
        for name in sys.argv[2:] or ["crashes_at_five_moments", "two_runs_at_once", "ended_early_many_times",
                                     "odd_local_files", "download_cut_off", "reinstalled",
                                     "camera_roll_through_the_sync", "files_beside_the_camera_roll", "closed_port"]:
            globals()[name](root)
    print("all checks hold in %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
