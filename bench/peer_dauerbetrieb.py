#!/usr/bin/env python3
"""The peer: the continuous run as an operator would script it with pyserial.

Writes the frame, reads up to CR, 1000 times. Prints one line of key=value figures.
  peer_dauerbetrieb.py DEVICE [--frames N]        the continuous run
  peer_dauerbetrieb.py DEVICE --latency N         print the monotonic time (ns) of each reply
  peer_dauerbetrieb.py DEVICE --silent            one read that gets no reply
  peer_dauerbetrieb.py DEVICE --start NS          port ready, measured from NS (monotonic)
"""
import argparse
import resource
import sys
import time

import serial

FRAME = b"L1,x4000,y4000,z4000\r"


def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def main():
    p = argparse.ArgumentParser()
    p.add_argument("device")
    p.add_argument("--frames", type=int, default=1000)
    p.add_argument("--latency", type=int, default=0)
    p.add_argument("--silent", action="store_true")
    p.add_argument("--start", type=int, default=0)
    a = p.parse_args()

    # A device path or a URL (rfc2217://, socket://), as pyserial opens either.
    port = serial.serial_for_url(a.device, 19200, bytesize=8, parity="N", stopbits=1, timeout=3)
    port.reset_input_buffer()

    if a.start:
        ready = time.monotonic_ns()
        rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(f"peer start_ms={(ready - a.start) / 1e6:.3f} maxrss_kb={rss}", flush=True)
        return

    if a.silent:
        c0, t0 = cpu(), time.monotonic()
        port.write(FRAME)
        got = port.read_until(b"\r")
        t1, c1 = time.monotonic(), cpu()
        print(f"peer wall_s={t1 - t0:.6f} cpu_s={c1 - c0:.6f} bytes={len(got)}", flush=True)
        return

    if a.latency:
        times = []
        for _ in range(a.latency):
            port.write(FRAME)
            port.read_until(b"\r")
            times.append(time.monotonic_ns())
        sys.stdout.write("\n".join(str(t) for t in times) + "\n")
        return

    replies = 0
    c0, t0 = cpu(), time.monotonic()
    for _ in range(a.frames):
        port.write(FRAME)
        if port.read_until(b"\r").endswith(b"\r"):
            replies += 1
    t1, c1 = time.monotonic(), cpu()
    r = resource.getrusage(resource.RUSAGE_SELF)
    print(
        f"peer frames={a.frames} replies={replies} wall_s={t1 - t0:.6f} cpu_s={c1 - c0:.6f} "
        f"cpu_total_s={r.ru_utime + r.ru_stime:.6f} maxrss_kb={r.ru_maxrss}",
        flush=True,
    )


if __name__ == "__main__":
    main()
