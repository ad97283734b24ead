# Starts the program given on the command line (with its arguments) and reads the window's pixels
# from the X server every 10 ms or so until they show the painted page. Prints, in milliseconds
# after the start, when the window first showed anything, when it showed a painted page (more than
# one colour), and how many frames before that were a blank light page, as one JSON line; with
# --rounds N it starts the program N times and prints the medians with the machine's load instead.
# With QM_FIRST_SCREEN_PNG set, the (first) painted frame is saved there. With
# QM_FIRST_SCREEN_PHASES=1 the app runs with bench/startup_phases.c preloaded (built here with the
# C compiler) and the output adds when each start-up phase was reached. Uses libX11 through
# ctypes; the window sits at the top left of a screen without a window manager.
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 800, 600
STEP = 16  # every 16th pixel of every 16th row
# Between two reads of the screen: reading it without a pause kept a CPU busy (this script and the
# X server), which the program being timed then lacked; with the pause the time is read to ~10 ms.
PAUSE = 0.008


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XFree.argtypes = [ctypes.c_void_p]
libc = ctypes.CDLL("libc.so.6")
libc.free.argtypes = [ctypes.c_void_p]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
root = x.XDefaultRootWindow(display)


def frame():
    image = x.XGetImage(display, root, 0, 0, WIDTH, HEIGHT, 0xFFFFFFFF, 2)  # ZPixmap
    img = image.contents
    raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
    pixels = []
    for row in range(0, HEIGHT, STEP):
        base = row * img.bytes_per_line
        for col in range(0, WIDTH, STEP):
            at = base + col * 4
            pixels.append((raw[at + 2], raw[at + 1], raw[at]))
    libc.free(img.data)  # what the image macro XDestroyImage would do
    x.XFree(image)
    return pixels


def uniform(pixels):
    first = pixels[0]
    return all(max(abs(a - b) for a, b in zip(p, first)) <= 6 for p in pixels)


def phase_tracer(folder):
    library = os.path.join(folder, "startup_phases.so")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True, capture_output=True,
                           text=True).stdout.split()
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "startup_phases.c")
    subprocess.run(["cc", "-O1", "-shared", "-fPIC", "-o", library, source, *flags, "-ldl"], check=True)
    return library


def read_phases(path, started_ms):
    phases = {}
    if os.path.exists(path):
        for line in open(path):
            at, name = line.rstrip("\n").split(" ", 1)
            phases.setdefault(name, float(at) - started_ms)
    return phases


def one_round(env, phases_file, png):
    if phases_file and os.path.exists(phases_file):
        os.remove(phases_file)
    before = frame()
    started = time.monotonic()
    app = subprocess.Popen(program, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    mapped = None
    painted = None
    blank_light = 0
    try:
        while time.monotonic() - started < 30:
            time.sleep(PAUSE)
            pixels = frame()
            now = (time.monotonic() - started) * 1000
            if pixels == before:
                continue
            if mapped is None:
                mapped = now
            if uniform(pixels):
                r, g, b = pixels[0]
                if 0.2126 * r + 0.7152 * g + 0.0722 * b > 150:
                    blank_light += 1
                continue
            painted = now
            if png:
                subprocess.run(["import", "-window", "root", "-crop", f"{WIDTH}x{HEIGHT}+0+0", "+repage", png],
                               check=False)
            break
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
    if painted is None:
        sys.exit("the window never showed a painted page")
    result = {"mapped": mapped, "painted": painted, "blankLight": blank_light}
    if phases_file:
        result["phases"] = read_phases(phases_file, started * 1000)
    return result


def load_text():
    return " ".join(f"{v:.2f}" for v in os.getloadavg())


def print_summary(results, load_before):
    painted = [r["painted"] for r in results]
    print(f"process start → first painted content (median of {len(results)}; {len(os.sched_getaffinity(0))} of "
          f"{os.cpu_count()} cores, load {load_before} before and {load_text()} after):")
    rows = [("first painted content", f"{statistics.median(painted):.0f} ms",
             f"{min(painted):.0f}–{max(painted):.0f} ms, target ≤ 1000 ms"),
            ("window first mapped", f"{statistics.median(r['mapped'] or r['painted'] for r in results):.0f} ms", ""),
            ("rounds with a blank light page before it", f"{sum(1 for r in results if r['blankLight'])}", "")]
    phases = {}
    for r in results:
        for name, at in r.get("phases", {}).items():
            phases.setdefault(name, []).append(at)
    for name, values in sorted(phases.items(), key=lambda item: statistics.median(item[1])):
        rows.append((f"  {name}", f"{statistics.median(values):.0f} ms", ""))
    width = max(len(name) for name, _, _ in rows)
    for name, value, note in rows:
        print(f"  {name.ljust(width)}  {value.rjust(8)}  {note}")


args = sys.argv[1:]
rounds = 1
if args[:1] == ["--rounds"]:
    rounds = int(args[1])
    args = args[2:]
if not args or rounds < 1:
    sys.exit("usage: first_screen.py [--rounds N] PROGRAM [ARGUMENTS...]")
program = args
workdir = tempfile.TemporaryDirectory()
env = dict(os.environ)
phases_file = None
if os.environ.get("QM_FIRST_SCREEN_PHASES") == "1":
    phases_file = os.path.join(workdir.name, "phases.txt")
    env["LD_PRELOAD"] = phase_tracer(workdir.name)
    env["QM_STARTUP_PHASES"] = phases_file
if rounds == 1:
    print(json.dumps(one_round(env, phases_file, os.environ.get("QM_FIRST_SCREEN_PNG"))))
else:
    load_before = load_text()
    results = [one_round(env, phases_file, os.environ.get("QM_FIRST_SCREEN_PNG") if i == 0 else None)
               for i in range(rounds)]
    print_summary(results, load_before)
