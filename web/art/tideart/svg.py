"""Small helpers for writing SVG by code."""
import math


def fmt(v):
    if isinstance(v, float):
        s = ("%.3f" % v).rstrip("0").rstrip(".")
        return "0" if s in ("-0", "") else s
    return str(v)


def attrs(kw):
    out = []
    for k, v in kw.items():
        if v is None:
            continue
        name = k.rstrip("_").replace("_", "-")
        out.append('%s="%s"' % (name, fmt(v)))
    return " ".join(out)


def el(tag, body=None, **kw):
    a = attrs(kw)
    head = "<%s%s" % (tag, (" " + a) if a else "")
    if body is None:
        return head + "/>"
    return "%s>%s</%s>" % (head, body, tag)


def g(*children, **kw):
    return el("g", "".join(children), **kw)


def circle(cx, cy, r, **kw):
    return el("circle", cx=cx, cy=cy, r=r, **kw)


def ellipse(cx, cy, rx, ry, **kw):
    return el("ellipse", cx=cx, cy=cy, rx=rx, ry=ry, **kw)


def rect(x, y, w, h, **kw):
    return el("rect", x=x, y=y, width=w, height=h, **kw)


def path(d, **kw):
    return el("path", d=d, **kw)


def line(x1, y1, x2, y2, **kw):
    return el("line", x1=x1, y1=y1, x2=x2, y2=y2, **kw)


def poly(points, **kw):
    return el("polygon", points=" ".join("%s,%s" % (fmt(x), fmt(y))
                                         for x, y in points), **kw)


def lin_grad(gid, stops, x1=0, y1=0, x2=0, y2=1):
    s = "".join(el("stop", offset=o, stop_color=c, stop_opacity=a)
                for o, c, a in _stops(stops))
    return el("linearGradient", s, id=gid, x1=x1, y1=y1, x2=x2, y2=y2)


def rad_grad(gid, stops, cx=0.5, cy=0.5, r=0.5):
    s = "".join(el("stop", offset=o, stop_color=c, stop_opacity=a)
                for o, c, a in _stops(stops))
    return el("radialGradient", s, id=gid, cx=cx, cy=cy, r=r)


def _stops(stops):
    for s in stops:
        if len(s) == 2:
            yield s[0], s[1], None
        else:
            yield s


def blur(fid, sd):
    return el("filter", el("feGaussianBlur", stdDeviation=sd),
              id=fid, x="-50%", y="-50%", width="200%", height="200%")


def defs(*items):
    return el("defs", "".join(items))


def rot(deg, cx, cy):
    return "rotate(%s %s %s)" % (fmt(float(deg)), fmt(float(cx)), fmt(float(cy)))


def wave(t, period=1.0, phase=0.0):
    """sin of a phase in [0,1): loops seamlessly when t goes round 0..1."""
    return math.sin(2 * math.pi * (t / period + phase))


def capsule(x1, y1, x2, y2, width, **kw):
    return line(x1, y1, x2, y2, stroke_width=width, stroke_linecap="round", **kw)
