"""Reads ORU^R01 messages with python-hl7 (Debian's python3-hl7) and prints what a receiving
system would take from them, as JSON: per message the header, the patient, the order, the notes
and every OBX. Escapes are decoded by python-hl7, not by us, so the test that runs this checks our
messages against a reader we did not write.

Usage: read_oru.py FILE
"""
import json
import sys

import hl7


def field(segment, number, component=1, repetition=1):
    """The decoded text at a position; "" where the message has nothing there. (python-hl7 says
    IndexError for a component past the last one written, as in a name with no given name.)"""
    try:
        return segment.extract_field(1, number, repetition, component, 1)
    except IndexError:
        return ""


def read(message):
    msh = message.segment("MSH")
    pid = message.segment("PID")
    obr = message.segment("OBR")
    out = {
        "sending_application": field(msh, 3),
        "sending_facility": field(msh, 4),
        "message_type": "^".join(field(msh, 9, c) for c in (1, 2, 3)),
        "control_id": field(msh, 10),
        "version": field(msh, 12),
        "charset": field(msh, 18),
        "case_number": field(pid, 3),
        "family": field(pid, 5, 1),
        "given": field(pid, 5, 2),
        "birth": field(pid, 7),
        "sex": field(pid, 8),
        "placer": field(obr, 2),
        "requester": field(obr, 16, 2),
        "result_status": field(obr, 25),
        "notes": [],
        "obx": [],
        "specimens": [],
    }
    for segment in message:
        name = str(segment[0])
        if name == "NTE":
            out["notes"].append(field(segment, 3))
        elif name == "OBX":
            out["obx"].append({
                "set_id": field(segment, 1),
                "type": field(segment, 2),
                "code": field(segment, 3, 1),
                "text": field(segment, 3, 2),
                "system": field(segment, 3, 3),
                "alt_code": field(segment, 3, 4),
                "alt_system": field(segment, 3, 6),
                "value": field(segment, 5),
                "unit": field(segment, 6, 1),
                "unit_system": field(segment, 6, 3),
                "range": field(segment, 7),
                "flag": field(segment, 8),
                "status": field(segment, 11),
            })
        elif name == "SPM":
            out["specimens"].append(field(segment, 4, 1))
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read().decode("utf-8")
    parsed = hl7.parse_file(data)
    messages = [read(m) for batch in parsed for m in batch]
    json.dump(messages, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
