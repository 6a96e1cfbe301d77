#!/usr/bin/env python3
"""Writes the seeds of the KISS target (tests/fuzz/corpus/kiss): a modem's
KISS streams to the TNC inside, N0AAA, with the target's own frames on port
15 for the operator, the clock and the line (see kiss_fuzz.cpp).

    python3 tests/fuzz/kiss_seeds.py
"""
import os
import struct

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
TYPE, PASS, CUT, LINE, FLOW, DTR, PEER, ANSWER = range(8)


def escape(data):
    out = bytearray()
    for b in data:
        if b == FEND:
            out += bytes([FESC, TFEND])
        elif b == FESC:
            out += bytes([FESC, TFESC])
        else:
            out.append(b)
    return bytes(out)


def kiss(data, port=0, command=0):
    return bytes([FEND]) + escape(bytes([(port << 4) | command]) + data) + bytes([FEND])


def address(text, flag=False, last=False):
    call, _, ssid = text.partition("-")
    b = bytes((ord(c) << 1) for c in call.ljust(6))
    return b + bytes([(0x80 if flag else 0) | 0x60 | (int(ssid or 0) << 1) | (1 if last else 0)])


def frame(src, dest, control, info=b"", command=True, digis=(), repeated=True, pid=True):
    """An AX.25 frame; digis are repeated (H set) unless told."""
    out = address(dest, command) + address(src, not command, not digis)
    for i, d in enumerate(digis):
        out += address(d, repeated, i == len(digis) - 1)
    out += bytes([control])
    if pid:
        out += b"\xf0"
    return out + info


def i(src, dest, ns, nr, text, p=False, **kw):
    return frame(src, dest, (nr << 5) | (0x10 if p else 0) | (ns << 1), text, True, **kw)


S_BITS = {"RR": 0x01, "RNR": 0x05, "REJ": 0x09, "SREJ": 0x0D}


def s(src, dest, kind, nr, pf=False, command=False, info=b"", **kw):
    return frame(src, dest, (nr << 5) | (0x10 if pf else 0) | S_BITS[kind], info, command, pid=False, **kw)


def u(src, dest, kind, pf=False, command=None, info=b"", **kw):
    control = {"SABM": 0x2F, "SABME": 0x6F, "DISC": 0x43, "DM": 0x0F, "UA": 0x63, "FRMR": 0x87, "UI": 0x03,
               "XID": 0xAF, "TEST": 0xE3}[kind]
    if command is None:
        command = kind in ("SABM", "SABME", "DISC", "UI")
    return frame(src, dest, control | (0x10 if pf else 0), info, command, pid=kind == "UI", **kw)


# Modulo 128: I and S frames with two control bytes.
def i2(src, dest, ns, nr, text, p=False, **kw):
    out = address(dest, True) + address(src, False, True)
    return out + bytes([ns << 1, (nr << 1) | (1 if p else 0), 0xF0]) + text


def s2(src, dest, kind, nr, pf=False, command=False, info=b""):
    out = address(dest, command) + address(src, not command, True)
    return out + bytes([S_BITS[kind], (nr << 1) | (1 if pf else 0)]) + info


def xid_info(window=32, srej=True, command=True):
    """XID parameters: half duplex, REJ and SREJ offered (or the one chosen), modulo 128."""
    functions = 0x802000 | 0x008000 | 0x000002 | 0x000800
    functions |= (0x060000 if command else 0x040000) if srej else 0x020000
    group = bytes([2, 2, 0x21, 0x00, 3, 3]) + functions.to_bytes(3, "big")
    group += bytes([6, 2, 0x08, 0x00, 8, 1, window, 9, 2, 0x0B, 0xB8, 10, 1, 10])
    return bytes([0x82, 0x80, 0, len(group)]) + group


def act(action, data=b""):
    return kiss(data, 15, action)


def typed(text):
    return act(TYPE, text.encode("latin-1"))


def wait(ms):
    return act(PASS, struct.pack("<I", ms)[:3])


def peer(kind, flags=0, text=b""):
    kinds = ["RR", "RNR", "REJ", "I", "SABM", "DISC", "DM", "UA", "FRMR", "UI", "SABME", "SREJ", "XID", "TEST"]
    return act(PEER, bytes([kinds.index(kind), flags]) + text)


B, C, US = "N0BBB", "N0CCC-3", "N0AAA"
# The seeds first written for a TNC of version 2.0, which they still set.
V20 = typed("AX25V22 OFF\r")

SEEDS_20 = {
    # We call N0BBB, chat a line each way, it disconnects.
    "connect_chat_disconnect": typed("C N0BBB\r") + kiss(u(B, US, "UA", True))
    + typed("Hello Bob, the rig is on the dummy load.\r") + kiss(s(B, US, "RR", 1))
    + kiss(i(B, US, 0, 1, b"Hi Alice, copy you fine.\r")) + wait(2000)
    + kiss(u(B, US, "DISC", True)) + wait(1000),
    # N0BBB calls us through two digipeaters; frames in order, one again,
    # a REJ, busy and not busy, then DISC.
    "incoming_via_digis": kiss(u(B, US, "SABM", True, digis=("RELAY", "WIDE1-1")))
    + kiss(i(B, US, 0, 0, b"Good morning via the relay\r", digis=("RELAY", "WIDE1-1")))
    + kiss(i(B, US, 1, 0, b"second line\r", digis=("RELAY", "WIDE1-1")))
    + kiss(i(B, US, 1, 0, b"second line\r", digis=("RELAY", "WIDE1-1")))
    + kiss(i(B, US, 3, 0, b"fourth, third lost\r", digis=("RELAY", "WIDE1-1")))
    + kiss(i(B, US, 2, 0, b"third\r", p=True, digis=("RELAY", "WIDE1-1")))
    + typed("reply\r") + kiss(s(B, US, "RNR", 1, digis=("RELAY", "WIDE1-1")))
    + wait(5000) + kiss(s(B, US, "RR", 1, True, digis=("RELAY", "WIDE1-1")))
    + kiss(s(B, US, "REJ", 0, digis=("RELAY", "WIDE1-1"))) + wait(20000)
    + kiss(u(B, US, "DISC", True, digis=("RELAY", "WIDE1-1"))),
    # Beacons from others, a UI frame to us, MHEARD, UI frames of our own.
    "ui_beacons_and_mheard": kiss(u(C, "APRS", "UI", info=b"!4903.50N/07201.75W-Test beacon", digis=("WIDE1-1",)))
    + kiss(u("N0DDD", "CQ", "UI", info=b"CQ CQ de N0DDD\r", digis=("WIDE1-1", "WIDE2-1"), repeated=False))
    + kiss(u(B, US, "UI", info=b"direct to you\r")) + typed("MHEARD\r")
    + typed("UNPROTO CQ VIA WIDE1-1\r") + typed("K\r") + typed("CQ de N0AAA\r") + typed("\x03")
    + typed("MONITOR OFF\r") + kiss(u(C, "CQ", "UI", info=b"not shown")) + typed("MON ON\r"),
    # The operator sets the modem's timing; the line goes and comes back
    # with it; a modem that sends parameter frames and another port's data.
    "parameters": typed("TXDELAY 50\r") + typed("PERSIST 127\r") + typed("SLOTTIME 20\r")
    + typed("FULLDUP ON\r") + act(LINE, b"\x00") + wait(1500) + act(LINE, b"\x01")
    + kiss(b"\x32", 0, 1) + kiss(b"\x3f", 0, 2) + kiss(b"\x0a", 0, 3) + kiss(b"\x00", 0, 5)
    + kiss(u(C, US, "UI", info=b"port one"), 1) + typed("DISPLAY\r") + typed("FULLDUP OFF\r"),
    # Noise before the first FEND, broken escapes, empty frames, a frame
    # longer than any, then good frames with noise between them.
    "garbage_between_frames": bytes(range(0x20, 0x60)) + bytes([FEND, FEND, FEND])
    + bytes([FEND, 0x00, FESC, 0x41, 0x42, FEND]) + bytes([FEND, 0x00]) + bytes(450) + bytes([FEND])
    + kiss(b"\x01\x02\x03") + kiss(u(B, US, "SABM", True)) + b"\x07\x07noise\xdb"
    + kiss(i(B, US, 0, 0, b"through the noise \xc0\xdb escaped\r")) + b"trailing\xff\xfe"
    + kiss(u(B, US, "DISC", True)) + bytes([FEND, 0x00]) + address(US)[:5],
    # A frame cut off when the line went, the line back, the frame whole.
    "cut_mid_frame": kiss(u(B, US, "SABM", True)) + act(CUT, bytes([FEND]) + kiss(i(B, US, 0, 0, b"cut here"))[:14])
    + wait(1000) + act(LINE, b"\x01") + kiss(u(B, US, "SABM", True))
    + kiss(i(B, US, 0, 0, b"whole again\r", p=True)) + wait(3000) + kiss(u(B, US, "DISC", True)),
    # Frames the TNC must reject, the resets that follow.
    "frmr_and_reset": kiss(u(B, US, "SABM", True)) + kiss(i(B, US, 0, 5, b"N(R) five of nothing\r"))
    + wait(4000) + kiss(u(B, US, "SABM", True)) + kiss(s(B, US, "RR", 0, info=b"x"))
    + wait(4000) + kiss(u(B, US, "SABM", True)) + kiss(frame(B, US, 0xEF, pid=False)) + wait(4000)
    + kiss(u(B, US, "SABM", True)) + typed("data\r")
    + kiss(u(B, US, "FRMR", command=False, info=b"\x00\x00\x01")) + kiss(u(B, US, "UA", True)) + wait(2000),
    # A station that is busy, one that never answers, fewer retries.
    "busy_and_retries": typed("RETRY 2\r") + typed("FRACK 1\r") + typed("C N0DDD VIA RELAY\r")
    + kiss(u("N0DDD", US, "DM", True, digis=("RELAY",))) + typed("C N0EEE\r") + wait(20000)
    + typed("C N0BBB\r") + typed("D\r") + typed("RETRY 10\r"),
    # A full window, a REJ in the middle, polls, the window closed and open.
    "window_and_rej": typed("MAXFRAME 7\r") + typed("C N0BBB\r") + kiss(u(B, US, "UA", True))
    + typed("".join("line %d of the window\r" % n for n in range(10)))
    + kiss(s(B, US, "REJ", 2)) + kiss(s(B, US, "RR", 4, True, True)) + wait(4000)
    + act(ANSWER, b"\x10") + typed("MAXFRAME 2\r") + typed("more\rand more\r") + act(ANSWER, b"\x08"),
    # The send buffer full: CTS holds the operator, the modem stalls.
    "send_buffer_full": typed("C N0BBB\r") + kiss(u(B, US, "UA", True)) + typed(("x" * 79 + "\r") * 70)
    + act(FLOW, b"\x00") + wait(3000) + act(FLOW, b"\x01") + act(ANSWER, b"\x40"),
    # The peer's frames made by the target with the right numbers.
    "peer_actions": typed("C N0BBB\r") + peer("UA", 3) + typed("one\rtwo\r") + peer("RR", 2)
    + peer("I", 0, b"from the peer\r") + peer("I", 1, b"polled\r") + peer("RNR", 2) + wait(4000)
    + peer("RR", 3) + peer("REJ", 2) + act(ANSWER, b"\x04") + peer("DISC", 1),
    # Converse mode, a second caller while connected, SABME from a newer station.
    "second_caller_and_sabme": kiss(u(C, US, "SABME", True)) + kiss(u(B, US, "SABM", True))
    + kiss(u(C, US, "SABM", True)) + kiss(i(C, US, 0, 0, b"let me in\r")) + typed("\x03") + typed("C N0CCC-3\r")
    + typed("K\r") + typed("back to Bob\n") + typed("HELP\r") + kiss(u(B, US, "DM", False)),
    # Incoming connects refused, the call changed, none at all.
    "conok_and_mycall": typed("CONOK OFF\r") + kiss(u(B, US, "SABM", True)) + typed("CONOK ON\r")
    + typed("MYCALL N0AAA-7\r") + kiss(u(B, "N0AAA-7", "SABM", True)) + typed("MYCALL N1XYZ\r")
    + typed("MYCALL NOCALL\r") + typed("C N0BBB\r") + kiss(u(B, US, "UI", info=b"heard anyway")),
    # Found: a full window lost on a line that was down; after the poll's
    # answer the frames must go again (they waited for room for ever).
    "regress_full_window_lost": typed("C N0BBB\r") + kiss(u(B, US, "UA", True)) + act(LINE, b"\x00")
    + typed("one\rtwo\rthree\rfour\r") + act(LINE, b"\x01") + wait(1000),
}

SEEDS = {name: V20 + data for name, data in SEEDS_20.items()}
SEEDS.update({
    # Version 2.2: we call with SABME, XID agrees on a window of 32 and
    # SREJ, a line each way, a lost frame asked for with SREJ, DISC.
    "v22_call_xid_chat": typed("C N0BBB\r") + kiss(u(B, US, "UA", True))
    + kiss(u(B, US, "XID", True, command=False, info=xid_info(32, True, False)))
    + typed("Hello Bob on a wide window.\r") + typed("second line\rthird line\r")
    + kiss(s2(B, US, "SREJ", 1, False)) + kiss(s2(B, US, "RR", 3))
    + kiss(i2(B, US, 0, 3, b"Hi Alice, 2.2 here.\r")) + wait(2000) + kiss(u(B, US, "DISC", True)) + wait(1000),
    # N0BBB calls with SABME and offers XID; its frames come with gaps,
    # SREJ asks for each, a poll while they are missing, then in order.
    "v22_incoming_srej": kiss(u(B, US, "SABME", True)) + kiss(u(B, US, "XID", True, command=True, info=xid_info(16)))
    + kiss(i2(B, US, 0, 0, b"zero\r")) + kiss(i2(B, US, 2, 0, b"two\r")) + kiss(i2(B, US, 3, 0, b"three\r"))
    + kiss(i2(B, US, 5, 0, b"five\r")) + kiss(s2(B, US, "RR", 0, True, True)) + kiss(i2(B, US, 1, 0, b"one\r"))
    + kiss(i2(B, US, 4, 0, b"four\r")) + kiss(i2(B, US, 4, 0, b"four again\r")) + wait(2000)
    + typed("answer\r") + kiss(s2(B, US, "RR", 1)) + kiss(u(B, US, "TEST", True, command=True, info=b"test"))
    + kiss(u(B, US, "DISC", True)),
    # A station of 2.0 answers SABME with DM, another with FRMR, a third
    # not at all: each gets SABM.
    "v22_fallback": typed("C N0BBB\r") + kiss(u(B, US, "DM", True)) + kiss(u(B, US, "UA", True))
    + typed("on 2.0 now\r") + kiss(s(B, US, "RR", 1)) + kiss(u(B, US, "DISC", True)) + typed("C N0CCC-3\r")
    + kiss(u(C, US, "FRMR", command=False, info=b"\x6f\x00\x01")) + kiss(u(C, US, "UA", True))
    + kiss(u(C, US, "DISC", True)) + typed("C N0DDD\r") + wait(8000) + kiss(u("N0DDD", US, "UA", True))
    + typed("late\r") + act(ANSWER, b"\x04"),
    # XID answered with FRMR: the defaults, REJ; a bad N(R) and an unknown
    # frame reset the link with SABME.
    "v22_frmr_to_xid_and_resets": typed("C N0BBB\r") + kiss(u(B, US, "UA", True))
    + kiss(u(B, US, "FRMR", command=False, info=b"\xaf\x00\x01")) + typed("data\r")
    + kiss(i2(B, US, 0, 9, b"N(R) nine of nothing\r")) + kiss(u(B, US, "UA", True))
    + kiss(frame(B, US, 0xCF, pid=False)) + kiss(u(B, US, "UA", True)) + kiss(s2(B, US, "RR", 0, info=b"x"))
    + act(ANSWER, b"\x08"),
    # A window of 127, the numbers round 128, acknowledged by the peer.
    "v22_window_127": typed("EMAXFRAME 127\r") + typed("PACLEN 16\r") + typed("C N0BBB\r")
    + kiss(u(B, US, "UA", True)) + kiss(u(B, US, "XID", True, command=False, info=xid_info(127, True, False)))
    + typed("".join("%03d\r" % n for n in range(300))) + act(ANSWER, b"\x40"),
    # The peer's frames made by the target, in modulo 128.
    "v22_peer_actions": typed("C N0BBB\r") + peer("UA", 3) + typed("one\rtwo\rthree\r") + peer("SREJ", 3)
    + peer("I", 0, b"from the peer\r") + peer("I", 8 | (2 << 5), b"ahead\r") + peer("I", 1, b"polled\r")
    + peer("XID", 1, xid_info(8, False)) + peer("TEST", 1, b"ping") + peer("RNR", 2) + wait(4000)
    + peer("RR", 3) + peer("REJ", 2) + act(ANSWER, b"\x04") + peer("SABM", 1) + peer("DISC", 1),
})


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "kiss")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
