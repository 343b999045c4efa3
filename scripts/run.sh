#!/usr/bin/env bash
# The main job: builds the programs, starts the local stand-in of the remote
# services on 127.0.0.1 and runs the application against it through its
# screens (tools/plimbo_run; docs/MAIN_JOB.md gives its road step by step,
# with what ends a step): the launch, the welcome screen, the sign-in
# form, the after-login guide, the file browser, the preview of its
# "notes.txt" and the side menu, each printed as a "screen: <name>" dump; the
# scan of a TV box's QR code (the camera sees .cache/demo/camera, made with
# qrencode) and the box's binding; the upload of a folder of files and a
# camera roll, one file downloaded back and checked; the photo timeline
# opened from the side menu ("screen: moments timeline", the camera roll's
# day moments once the sync is done), the album list and the album, a TV
# box bound through the settings and the album shown on it; the print road
# (automatic backup switched off, a new photo taken, it and a backed-up photo
# printed: "screen: print list", the upload, "screen: checkout", the print
# account's sign-in, a recipient added on the contact screens, the quantity
# set to 2, "screen: checkout (priced)"); the sign-out through
# the account screen, the background (the trackers upload their lines);
# then the service stops and says how many tracker lines it accepted and
# how many content bytes its file storage received.
# Arguments go to plimbo_run (--help lists them), so `--folder DIR`,
# `--camera-roll DIR` point it at your own files, `--camera DIR` at other
# pictures for the camera, `--no-scan` skips the scan, `--no-print` the print
# road, and `--reinstall` deletes
# the client's application folders first, as a reinstall would.
#
# The service: the account service, gateway, drive and photo service (which
# refuses a photo whose fast hash is not that of its uploaded bytes) on port 8080
# (PLIMBO_PORT; 0 takes free ports), client "local-client", account "demo"
# (password "demo"), the file-storage hosts on the three ports after it, the
# usage-tracking and device-id services with this run's keys, the payment
# page with its own key pair (made once into the state folder), the
# print service's token endpoint with a partner key and secret drawn for the
# run; its
# data lives in .cache/service-data and .cache/storage-data, the client's in
# .cache/client-data (PLIMBO_STATE moves all three), so a second run finds
# what the first uploaded. PLIMBO_PRESET chooses the build (release; CI runs
# its sanitized build). PLIMBO_DEMO=small makes the demo folders small.
# One run at a time on a port: while another process listens on the port (or
# the three after it), the run says so and ends before building anything.
# The service's log is the run's own until the run ends; then it becomes
# .cache/service.log.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PLIMBO_PRESET:-release}
state=${PLIMBO_STATE:-.cache}
port=${PLIMBO_PORT:-8080}

# --help needs no service: the job's own flags, and nothing else.
for arg in "$@"; do
  case $arg in
    -h | --help) help=1 ;;
  esac
done

if [ -z "${help:-}" ] && [ "$port" != 0 ]; then
  busy=$(python3 - "$port" <<'PY'
import socket, sys
first = int(sys.argv[1])
for port in range(first, first + 4):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        print(port)
        break
    finally:
        s.close()
PY
)
  if [ -n "$busy" ]; then
    echo "run.sh: port $busy of 127.0.0.1 is in use by another process (another run?); wait for it to end," \
      "or give this run other ports with PLIMBO_PORT (the service takes PLIMBO_PORT and the three after it)" >&2
    exit 1
  fi
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target plimbo_service plimbo_run
bin=build/$preset
if [ -n "${help:-}" ]; then
  exec "$bin/tools/plimbo_run" --help
fi

# Demo files and a folder-backed camera roll, made once with fixed contents:
# the camera roll holds real JPEG photos (Pillow) of mixed sizes and
# orientations, taken over several days (EXIF DateTimeOriginal, the
# manifest's dates the same instants), some with a GPS position (exiftool).
# A demo folder of an older run (random bytes for photos) is made again.
demo=$state/demo
if [ -f "$demo/camera-roll/manifest.json" ] && [ ! -f "$demo/.real-photos" ]; then
  rm -rf "$demo"
fi
if [ ! -f "$demo/camera-roll/manifest.json" ]; then
  python3 - "$demo" "${PLIMBO_DEMO:-full}" <<'PY'
import os, random, sys
root, size = sys.argv[1], sys.argv[2]
rng = random.Random(20261214)
files = {"readme.txt": 2_000, "report.pdf": 300_000, "video.mp4": 12_000_000}
if size == "small":
    files = {"readme.txt": 2_000, "report.pdf": 60_000}
os.makedirs(os.path.join(root, "files"), exist_ok=True)
for name, n in files.items():
    with open(os.path.join(root, "files", name), "wb") as f:
        f.write(rng.randbytes(n))
PY
  # Debian's python3, the one python3-pil is installed for.
  /usr/bin/python3 tools/demo_photos.py "$demo/camera-roll" "${PLIMBO_DEMO:-full}"
  touch "$demo/.real-photos"
fi

# The photo the phone's camera takes during the run (the print road orders
# it), made once beside the camera roll.
if [ ! -s "$demo/new-photo/IMG_0100.JPG" ]; then
  /usr/bin/python3 tools/demo_photos.py "$demo/new-photo" new --plain
fi

# What the phone's camera sees in the scan step: a QR code of a TV box's
# device code, made once.
if [ ! -s "$demo/camera/tv-code.png" ]; then
  mkdir -p "$demo/camera"
  qrencode -o "$demo/camera/tv-code.png" -s 8 -m 4 "http://127.0.0.1/tv?devc_serial=123456789"
fi

# The trackers' deployment values this local run agrees on with its service.
read -r usage_app rc4_key qkdid_pack qkdid_check dictionaries < <(python3 - <<'PY'
import random, string
rng = random.Random(20261214)
pick = lambda n, alphabet: "".join(rng.choice(alphabet) for _ in range(n))
letters, hexdigits = string.ascii_letters + string.digits, "0123456789abcdef"
print("%s:%s %s %s %s %s:%s" % (pick(8, string.digits), pick(32, hexdigits), pick(256, letters), pick(256, letters),
                                pick(44, string.ascii_lowercase + string.digits), pick(2048, hexdigits),
                                pick(2048, hexdigits)))
PY
)
aid_token=00112233445566778899aabbccddeeff
# The print service's partner key and secret for this run (drawn afresh).
read -r print_partner < <(python3 -c 'import secrets; print("%s:%s" % (secrets.token_hex(8), secrets.token_urlsafe(24)))')

mkdir -p "$state"
# The payment page's RSA key pair, made once for this state folder (never
# committed): the page signs its results with the private key; the public
# key, Base64 of its DER form, is what checks them.
payment_key=$state/payment-key.pem
if [ ! -s "$payment_key" ]; then
  (umask 077 && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$payment_key" 2>/dev/null)
  rm -f "$state/payment-public-key.txt"
fi
if [ ! -s "$state/payment-public-key.txt" ]; then
  openssl pkey -in "$payment_key" -pubout -outform DER | base64 -w0 >"$state/payment-public-key.txt"
fi
# This run's own log: a run that cannot take the port leaves the log of the
# one that has it alone.
log=$(mktemp "$state/service.XXXXXX.log")
requests=$(mktemp "$state/service-requests.XXXXXX.log")
"$bin/testing/plimbo_service" --port "$port" --client local-client:local-secret \
  --gateway-host 127.0.0.1 --data "$state/service-data" --account demo:demo \
  --storage plimbo:local-storage-secret --storage-dir "$state/storage-data" \
  --track 3f9a1c0e7b2d48e6a5c1f08d9e7b6a24 --aid "$aid_token" --usage "$usage_app" --usage-rc4 "$rc4_key" \
  --payment "$payment_key" --print "$print_partner" --print-account demo@print.local:demo-print \
  --request-log "$requests" >"$log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true; mv -f "$log" "$state/service.log"; mv -f "$requests" "$state/service-requests.log"' EXIT
# The addresses the service listens on, as it prints them.
for _ in $(seq 100); do
  [ "$(grep -c '^storage ' "$log" || true)" -ge 3 ] && break
  kill -0 "$service" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
base=$(sed -n 's/^listening on //p' "$log")
hosts=$(sed -n 's|^storage [a-z]* http://||p' "$log" | paste -sd, -)
[ -n "$base" ] && [ -n "$hosts" ] || { echo "run.sh: the local service did not start" >&2; cat "$log" >&2; exit 1; }
echo "local service at $base, file storage at $hosts"
"$bin/tools/plimbo_run" --service "$base" --storage "$hosts" --data "$state/client-data" \
  --usage "$usage_app" --usage-rc4 "$rc4_key" --aid "$aid_token" --qkdid "$qkdid_pack:$qkdid_check" \
  --usage-dictionaries "$dictionaries" --print "$print_partner" --print-account demo@print.local:demo-print \
  --payment-key "$state/payment-public-key.txt" --new-photo "$demo/new-photo/IMG_0100.JPG" --service-log "$requests" \
  --folder "$demo/files" --camera-roll "$demo/camera-roll" --camera "$demo/camera" "$@"
# The service says at its end how many usage-tracking lines it accepted.
kill "$service"
wait "$service" 2>/dev/null || true
trap - EXIT
mv -f "$log" "$state/service.log"
mv -f "$requests" "$state/service-requests.log"
log=$state/service.log
accepted=$(sed -n 's/^usage lines accepted //p' "$log")
received=$(sed -n 's/^storage content bytes received //p' "$log")
# The mini tracker uploads 5 s after the launch, every 30 s after, and on the
# way to the background; the job's line counts only the last of these.
echo "summary: the usage-tracking service accepted ${accepted:-no} tracker lines in this run, from every upload" \
  "of the mini tracker (5 s after the launch, every 30 s after, and on the way to the background)"
mib=$(awk -v b="${received:-0}" 'BEGIN { printf "%.1f", b / 1048576 }')
echo "summary: the file storage received ${received:-no} content bytes ($mib MiB) in this run"
# What the print service and the payment page hold at the service's end.
sed -n 's/^\(print account\|print order\|payment\)/service: &/p' "$log"

