# The published RC4 stream cipher, written from its textbook description, as
# an outside reference for the mini tracker's cached log lines.
# Usage: rc4_reference.py KEY_FILE DATA_FILE; prints the deciphered bytes as
# UTF-8 text.
import sys

key = open(sys.argv[1], 'rb').read()
data = open(sys.argv[2], 'rb').read()

s = list(range(256))
j = 0
for i in range(256):
    j = (j + s[i] + key[i % len(key)]) % 256
    s[i], s[j] = s[j], s[i]

out = bytearray()
i = j = 0
for byte in data:
    i = (i + 1) % 256
    j = (j + s[i]) % 256
    s[i], s[j] = s[j], s[i]
    out.append(byte ^ s[(s[i] + s[j]) % 256])
sys.stdout.write(out.decode('utf-8'))
