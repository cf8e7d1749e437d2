#!/ usr / bin / env python3
"""Builds 802.11 frames with scapy and prints, per frame, its bytes and what scapy itself reads
back from them, so the readers' frame decoding is checked against an independent stack.

One line per frame, tab-separated:
  frame-hex  type  subtype  addr2  ssid-hex  channel  privacy
where ssid-hex and channel are '-' when the frame carries no such element.
"""
from scapy.layers.dot11 import (Dot11, Dot11Ack, Dot11Beacon, Dot11Elt, Dot11ProbeReq,
                                Dot11ProbeResp)
from scapy.layers.l2 import LLC, SNAP
from scapy.packet import Raw

AP1 = "00:40:96:3a:11:07"
AP2 = "00:02:2d:11:13:42"
STA = "00:0d:88:5e:c2:11"
BCAST = "ff:ff:ff:ff:ff:ff"


def rates():
    return Dot11Elt(ID="Rates", info=b"\x82\x84\x8b\x96")


def frames():
    yield (Dot11(type=0, subtype=8, addr1=BCAST, addr2=AP1, addr3=AP1, SC=0x1230)
           / Dot11Beacon(timestamp=0x1122334455, beacon_interval=100, cap="ESS+privacy")
           / Dot11Elt(ID="SSID", info=b"lab") / rates() / Dot11Elt(ID="DSset", info=b"\x06"))
#A beacon as later units send it : TIM, country, ERP and RSN elements behind the channel.
    yield (Dot11(type=0, subtype=8, addr1=BCAST, addr2=AP2, addr3=AP2)
           / Dot11Beacon(beacon_interval=100, cap="ESS+short-preamble")
           / Dot11Elt(ID="SSID", info=b"Corp Wireless 2") / rates()
           / Dot11Elt(ID="DSset", info=b"\x0b")
           / Dot11Elt(ID="TIM", info=b"\x00\x01\x00\x00")
           / Dot11Elt(ID="Country", info=b"US \x01\x0b\x1e")
           / Dot11Elt(ID="ERPinfo", info=b"\x00")
           / Dot11Elt(ID=48, info=b"\x01\x00\x00\x0f\xac\x04\x01\x00\x00\x0f\xac\x04\x01\x00"
                                  b"\x00\x0f\xac\x02\x00\x00"))
    yield (Dot11(type=0, subtype=4, addr1=BCAST, addr2=STA, addr3=BCAST) / Dot11ProbeReq()
           / Dot11Elt(ID="SSID", info=b"lab") / rates())
    yield (Dot11(type=0, subtype=5, addr1=STA, addr2=AP1, addr3=AP1)
           / Dot11ProbeResp(beacon_interval=100, cap="ESS")
           / Dot11Elt(ID="SSID", info=b"lab") / rates() / Dot11Elt(ID="DSset", info=b"\x06"))
    yield (Dot11(type=2, subtype=0, FCfield="to-DS", addr1=AP1, addr2=STA, addr3=AP1)
           / LLC() / SNAP() / Raw(b"\x45\x00\x00\x1c" + bytes(24)))
    yield Dot11(type=1, subtype=13, addr1=STA) / Dot11Ack()
#An SSID of the full 32 characters.
    yield (Dot11(type=0, subtype=8, addr1=BCAST, addr2=AP1, addr3=AP1)
           / Dot11Beacon(cap="ESS")
           / Dot11Elt(ID="SSID", info=b"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345") / rates()
           / Dot11Elt(ID="DSset", info=b"\x01"))


def element(pkt, ident):
    elt = pkt.getlayer(Dot11Elt)
    while elt is not None:
        if elt.ID == ident:
            return bytes(elt.info)
        elt = elt.payload.getlayer(Dot11Elt)
    return None


for built in frames():
    data = bytes(built)
    back = Dot11(data)  # what scapy reads from the bytes
    ssid = element(back, 0)
    ds = element(back, 3)
    privacy = "-"
    for layer in (Dot11Beacon, Dot11ProbeResp):
        if back.haslayer(layer):
            privacy = "1" if back[layer].cap.privacy else "0"
    print("\t".join([data.hex(), str(back.type), str(back.subtype), back.addr2 or "-",
                     ssid.hex() if ssid is not None else "-",
                     str(ds[0]) if ds else "-", privacy]))
