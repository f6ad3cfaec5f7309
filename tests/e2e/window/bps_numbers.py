# The BPS format's numbers, for the Wine tests that write their own patches.
def number(v):
    """A BPS number: seven bits a byte, the last byte's top bit set."""
    out = bytearray()
    while True:
        x = v & 0x7F
        v >>= 7
        if v == 0:
            out.append(0x80 | x)
            return out
        out.append(x)
        v -= 1


def le32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, "little")
