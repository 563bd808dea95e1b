"""Thin wrappers over the command-line tools that turn drawings into files.

Every call uses fixed options so that two runs give byte-identical output.
"""
import os
import subprocess


class ToolError(RuntimeError):
    pass


def run(args, stdin=None):
    proc = subprocess.run(args, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise ToolError("%s failed (%d): %s" % (
            args[0], proc.returncode,
            proc.stderr.decode("utf-8", "replace").strip()[-800:]))
    return proc.stdout


def svg_doc(width, height, body, view=None):
    vb = view or (0, 0, width, height)
    return ('<svg xmlns="http://www.w3.org/2000/svg" '
            'xmlns:xlink="http://www.w3.org/1999/xlink" '
            'width="%d" height="%d" viewBox="%g %g %g %g">%s</svg>'
            % (width, height, vb[0], vb[1], vb[2], vb[3], body))


def render_png(svg_text, out_png, width, height):
    """Renders an SVG document to a PNG of exactly width x height."""
    svg_path = out_png + ".svg"
    with open(svg_path, "w", encoding="utf-8") as f:
        f.write(svg_text)
    run(["rsvg-convert", "-w", str(width), "-h", str(height),
         "-o", out_png, svg_path])
    os.remove(svg_path)


def png_to_webp(png, out, lossless=False, quality=82, crop=None):
    """crop: (x, y, width, height) of the picture to keep, or None for all of it."""
    if lossless:
        args = ["cwebp", "-quiet", "-lossless", "-z", "9", "-exact"]
    else:
        args = ["cwebp", "-quiet", "-q", str(quality), "-m", "6",
                "-sharp_yuv", "-alpha_q", "100"]
    if crop:
        args += ["-crop"] + [str(v) for v in crop]
    run(args + ["-metadata", "none", png, "-o", out])


def frames_to_webp(pngs, out, frame_ms, quality=80):
    args = ["img2webp", "-loop", "0", "-kmin", "3", "-kmax", "6"]
    for p in pngs:
        args += ["-lossy", "-q", str(quality), "-m", "4", "-d", str(frame_ms), p]
    run(args + ["-o", out])


def frames_to_mp4(pattern, fps, out):
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
         "-framerate", str(fps), "-i", pattern,
         "-c:v", "libx264", "-preset", "slow", "-crf", "25",
         "-profile:v", "high", "-pix_fmt", "yuv420p",
         "-g", str(fps * 4), "-threads", "4", "-x264-params", "log=-1",
         "-map_metadata", "-1", "-fflags", "+bitexact",
         "-flags:v", "+bitexact", "-movflags", "+faststart", "-f", "mp4", out])


def alpha_plane(png):
    """The alpha channel of a PNG as (width, height, bytes)."""
    info = run(["ffprobe", "-v", "error", "-select_streams", "v:0",
                "-show_entries", "stream=width,height", "-of", "csv=p=0",
                png]).decode().strip().split(",")
    w, h = int(info[0]), int(info[1])
    data = run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", png,
                "-vf", "format=rgba,alphaextract", "-f", "rawvideo",
                "-pix_fmt", "gray", "pipe:1"])
    return w, h, data


def alpha_bbox(w, h, data, threshold=16):
    """[x0, y0, x1, y1] (inclusive) of the pixels with alpha >= threshold."""
    table = bytes(0 if i < threshold else 255 for i in range(256))
    mask = data.translate(table)
    x0, y0, x1, y1 = w, None, -1, None
    for y in range(h):
        row = mask[y * w:(y + 1) * w]
        left = len(row) - len(row.lstrip(b"\0"))
        if left == len(row):
            continue
        right = len(row.rstrip(b"\0")) - 1
        if y0 is None:
            y0 = y
        y1 = y
        x0 = min(x0, left)
        x1 = max(x1, right)
    if y0 is None:
        return None
    return [x0, y0, x1, y1]
