#!/usr/bin/env python3
"""Writes the hand-made seed corpus of the BMP fuzz target into corpus/bmp."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "bmp")


def file_header(body, offset):
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset)


def info(width, height, bits, compression=0, colors=0, size=40, planes=1, masks=()):
    h = struct.pack("<IiiHHIIiiII", size, width, height, planes, bits, compression, 0, 2835,
                    2835, colors, 0)
    h += b"".join(struct.pack("<I", m) for m in masks)
    return h.ljust(size, b"\0")


def core(width, height, bits, planes=1):
    return struct.pack("<IHHHH", 12, width, height, planes, bits)


def palette(count, entry=4):
    return b"".join(bytes([i * 7 % 256, i * 13 % 256, i * 29 % 256, 0][:entry]) for i in range(count))


def rows(width, height, bits):
    stride = (width * bits + 31) // 32 * 4
    return bytes((i * 37 + 11) % 256 for i in range(stride * height))


def bmp(dib, pixels, offset=None):
    body = dib + pixels
    return file_header(body, 14 + len(dib) if offset is None else offset) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    for bits in (1, 4, 8, 16, 24, 32):
        table = palette(1 << bits) if bits <= 8 else b""
        for size in (40, 52, 56, 108, 124):
            seeds[f"info{size}-{bits}bpp"] = bmp(info(5, 3, bits, size=size) + table,
                                                 rows(5, 3, bits))
        seeds[f"topdown-{bits}bpp"] = bmp(info(5, -3, bits) + table, rows(5, 3, bits))
    for bits in (1, 4, 8, 24):
        table = palette(1 << bits, 3) if bits <= 8 else b""
        seeds[f"core-{bits}bpp"] = bmp(core(5, 3, bits) + table, rows(5, 3, bits))
    masks565 = struct.pack("<III", 0xF800, 0x7E0, 0x1F)
    seeds["bitfields-565"] = bmp(info(4, 2, 16, 3) + masks565, rows(4, 2, 16))
    seeds["bitfields-v5-bgra"] = bmp(
        info(4, 2, 32, 3, size=124, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)), rows(4, 2, 32))
    seeds["alphabitfields"] = bmp(
        info(4, 2, 32, 6) + struct.pack("<IIII", 0xFF, 0xFF00, 0xFF0000, 0xFF000000), rows(4, 2, 32))
    seeds["masks-zero"] = bmp(info(4, 2, 32, 3) + struct.pack("<III", 0, 0, 0), rows(4, 2, 32))
    seeds["masks-all-ones"] = bmp(info(4, 2, 16, 3) + struct.pack("<III", *[0xFFFFFFFF] * 3),
                                  rows(4, 2, 16))
    rle8 = bytes([3, 1, 2, 2, 0, 0, 0, 3, 2, 3, 1, 0, 0, 2, 2, 1, 1, 3, 0, 1])
    seeds["rle8"] = bmp(info(4, 3, 8, 1, 4) + palette(4), rle8)
    rle4 = bytes([5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 3, 0x6F, 0, 0, 0, 5, 0x78, 0x9A, 0xB0, 0, 0, 1])
    seeds["rle4"] = bmp(info(5, 3, 4, 2) + palette(16), rle4)
    seeds["rle8-run-past-row"] = bmp(info(4, 2, 8, 1, 2) + palette(2), bytes([255, 1, 0, 0, 9, 0, 0, 1]))
    seeds["rle8-delta-past-row"] = bmp(info(4, 2, 8, 1, 2) + palette(2),
                                       bytes([0, 2, 200, 0, 1, 1, 0, 2, 0, 250, 1, 1, 0, 1]))
    seeds["rle4-absolute-past-row"] = bmp(info(3, 2, 4, 2, 2) + palette(2),
                                          bytes([0, 9, 0x11, 0x11, 0x11, 0x11, 0x10, 0, 0, 1]))
    seeds["rle8-absolute-cut"] = bmp(info(4, 2, 8, 1, 2) + palette(2), bytes([0, 200, 1, 1]))

    huge = bmp(info(16121604, 9, 24), b"")
    seeds["claims-16121604x9-126-bytes"] = huge + bytes(126 - len(huge))
    seeds["height-int-min"] = bmp(info(4, -2**31, 24), rows(4, 1, 24))
    seeds["65536x65536-32bpp"] = bmp(info(65536, 65536, 32), rows(4, 1, 32))
    seeds["width-7fffffff"] = bmp(info(0x7FFFFFFF, 1, 24), rows(4, 1, 24))
    seeds["exact-limit-8192x4096"] = bmp(info(8192, 4096, 32), b"")
    seeds["colors-ffffffff"] = bmp(info(4, 2, 8, 0, 0xFFFFFFFF) + palette(2), rows(4, 2, 8))
    seeds["index-255-with-2-colors"] = bmp(info(4, 2, 8, 0, 2) + palette(2),
                                           bytes([255, 1, 0, 255] * 2))
    seeds["offset-past-end"] = bmp(info(4, 2, 24), rows(4, 2, 24), offset=0x7FFFFFF0)
    seeds["offset-inside-header"] = bmp(info(4, 2, 24), rows(4, 2, 24), offset=20)
    for size in (0, 39, 41, 64):
        dib = info(4, 2, 24, size=max(size, 40))
        seeds[f"header-size-{size}"] = bmp(struct.pack("<I", size) + dib[4:], rows(4, 2, 24))
    seeds["planes-2"] = bmp(info(4, 2, 24, planes=2), rows(4, 2, 24))
    seeds["cut-in-file-header"] = b"BM" + bytes(6)
    seeds["file-header-only"] = file_header(b"", 14)
    seeds["cut-in-masks"] = bmp(info(4, 2, 16, 3) + struct.pack("<I", 0xF800), b"")
    seeds["cut-in-colour-table"] = bmp(info(4, 2, 8, 0, 16) + palette(3), b"")
    bmp_small = bmp(info(2, 2, 24), rows(2, 2, 24))
    seeds["graphic-header"] = struct.pack("<HHi", 1, 0x100, len(bmp_small)) + bmp_small
    seeds["graphic-header-wrong-size"] = struct.pack("<HHi", 1, 0x100, 3) + bmp_small
    seeds["graphic-header-empty"] = struct.pack("<HHi", 1, 0x100, 0)
    seeds["not-bmp-icon"] = bytes([0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0]) + bytes(40)

    for name, data in seeds.items():
        with open(os.path.join(OUT, name + ".bmp"), "wb") as f:
            f.write(data)
    print(f"wrote {len(seeds)} seeds to {OUT}")


if __name__ == "__main__":
    main()
