#pragma once
// Card image files: a card's type, UID and memory as text, so tests can prepare a card and
// compare it byte for byte afterwards.
//
//   # comments run from '#' to the end of the line; blank lines are ignored
//   type classic1k                         a type of cardTypeNames()
//   uid 04 A1 B2 C3                        4 or 7 bytes (Ultralight: 7)
//   level 3                                Plus only: security level 0, 1 or 3 (default 0)
//   key 4001: FF FF ... FF                 Plus only: an AES key by its 4-digit key number
//   ats 06 75 77 81 02 80                  iso14443-4 only: the whole ATS, TL first
//   afi 12 [locked] / dsfid 07 [locked]    iso15693 only; also "locked 3 5" (locked blocks)
//   000: 04 A1 B2 C3 D4 08 04 00 62 63 64 65 66 67 68 69
//   003: FF FF FF FF FF FF FF 07 80 69 FF FF FF FF FF FF
//
// Each memory line is a block (Classic, 16 bytes) or page (Ultralight, HITAG S, 4 bytes; an
// ISO 15693 block, 4 bytes) number in decimal, a colon and the bytes in hexadecimal; blanks
// between bytes are optional. `type` and `uid` come first. A Plus card's keys not listed are
// not written yet (a fresh card has none); a saved Plus image lists its level and every written
// key. A saved image lists every block; when loading, blocks that are left out keep the content
// of a factory-fresh card with that UID. Block 0 (Ultralight: pages 0 and 1; HITAG S: page 0)
// must agree with the UID.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "zelk/readersim/card.h"

namespace zelk::sim {

std::unique_ptr<Card> parseCardImage(std::string_view text, std::string* error);
std::string formatCardImage(const Card& card);

// A saved 4K image is some 15 KB; anything far larger is not a card image.
constexpr std::size_t kMaxCardImageBytes = 1024 * 1024;

// Loads only regular files of at most kMaxCardImageBytes; anything else (a FIFO, a device,
// a folder) is refused without waiting on it.
std::unique_ptr<Card> loadCardImage(const std::string& path, std::string* error);
// Writes through a temporary file of its own and a rename, so a reader of the file never
// sees half an image. Refuses a target that exists but is not a regular file.
bool saveCardImage(const Card& card, const std::string& path, std::string* error);

// Hexadecimal bytes with optional blanks, colons, dots or dashes between them; false on
// anything else or an odd digit count within a group.
bool parseHexBytes(std::string_view text, Bytes& out);

}  // namespace zelk::sim
