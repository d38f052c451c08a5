#pragma once
// A plain ISO/IEC 14443-4 card: activated with RATS, its answer to select (TA, TB, TC and the
// historical bytes) set by its image, and one application command in the style of a DESFire
// GetVersion: 60 brings the first part of the version with status AF ("additional frame"),
// each AF the next, the last with status 00. Its last part outgrows a 16-byte FSD, so the
// level-4 layer chains it. Any other command is answered with status 1C.
#include "zelk/readersim/card.h"
#include "zelk/readersim/level4_layer.h"

namespace zelk::sim {

class Iso14443_4Card : public Card {
public:
    explicit Iso14443_4Card(Bytes uid);

    std::uint16_t atqa() const override { return uid().size() == 7 ? 0x0344 : 0x0304; }
    std::uint8_t sak() const override { return 0x20; }
    std::string checkImage() const override { return {}; }
    bool takesImageLine(std::string_view word) const override { return word == "ats"; }
    std::string imageLine(std::string_view word, std::string_view rest) override;
    std::string imageLines() const override;

    CardStatus read(std::uint8_t, Bytes&) override { return CardStatus::NotSupported; }
    CardStatus write(std::uint8_t, ByteView) override { return CardStatus::NotSupported; }

    bool speaksLevel4() const override { return true; }
    std::optional<Bytes> level4(ByteView frame, Level4Faults& faults) override;

    const Bytes& ats() const { return ats_; }
    // The whole answer to select, TL first; "" or why it is refused (TL must count the bytes,
    // T0 must come when TL allows, the interface bytes T0 announces must fit).
    std::string setAts(ByteView ats);
    // 64-byte frames, 106..848 kbit/s each way, FWI 8, SFGI 1, CID without NAD, one
    // historical byte.
    static const Bytes& defaultAts();

    // Statuses of the application.
    static constexpr std::uint8_t kDone = 0x00;
    static constexpr std::uint8_t kAdditionalFrame = 0xAF;
    static constexpr std::uint8_t kIllegalCommand = 0x1C;
    static constexpr std::uint8_t kGetVersion = 0x60;

protected:
    void resetSession() override;

private:
    Bytes command(ByteView c);

    Bytes ats_;
    Level4Layer layer_;
    int versionPart_ = -1;  // the part of the version the next AF brings; -1 none running
};

}  // namespace zelk::sim
