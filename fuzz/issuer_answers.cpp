// Card answers as the issuers take them: every reader command of an operation answered from
// the input (answer code, data and their length), through the Classic issuer's and the Mifare
// Plus issuer's operations: identification, load settings, the sector listing, a work card,
// deleting a programming card, personalisation. Covers the Plus card layer's answer checks
// (ISO 14443-4 blocks, statuses, MACs) and the card model's decoding of what was read.
#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/issuer/classic_issuer.h"
#include "zelk/issuer/plus_issuer.h"

using namespace zelk;
using namespace zelk::issuer;

namespace {

class FuzzedReader final : public Transactor {
public:
    explicit FuzzedReader(FuzzedDataProvider& in) : in_(in) {}
    std::uint8_t Transact(std::uint8_t, std::size_t) override
    {
        if (in_.remaining_bytes() == 0)
            return kLinkFailure;
        // Mostly answers the link accepted, sometimes its failures and card statuses.
        const auto code = in_.ConsumeBool() ? std::uint8_t{0} : in_.ConsumeIntegral<std::uint8_t>();
        const auto bytes = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 40));
        RxLength = bytes.size();
        std::copy(bytes.begin(), bytes.end(), RxData.begin());
        return code;
    }

private:
    FuzzedDataProvider& in_;
};

class QuietView final : public IssuerView {
public:
    explicit QuietView(std::string systemKey) { settings.systemKey = std::move(systemKey); }
    void ShowMessage(const std::string&, MessageIcon) override {}
    bool AskOkCancel(const std::string&, MessageIcon) override { return true; }
    void SetCardStatus(const std::string&) override {}
    void ShowWorkCard(const ShownNumber&) override {}
    IssuerSettings ReadSettings() override { return settings; }
    void WriteSettings(const IssuerSettings& s) override { settings = s; }
    void SetChecksum(const std::string&) override {}
    void SetListing(const std::string&) override {}
    void AddListingLine(const std::string&) override {}
    void AddLogLine(const std::string&) override {}
    IssuerSettings settings;
};

class FixedRandom final : public RandomSource {
public:
    void Fill(std::span<std::uint8_t> bytes) override { std::fill(bytes.begin(), bytes.end(), 0x5A); }
};

template <class Issuer>
void Run(Issuer& issuer, int operation)
{
    switch (operation) {
    case 0: issuer.IdentifyCard(); break;
    case 1: issuer.LoadSettings(); break;
    case 2: issuer.ListCard(); break;
    case 3: issuer.MakeWorkCard(); break;
    case 4: issuer.DeleteCard(); break;
    case 5: issuer.MakeProgrammingCard(); break;
    default: issuer.MakeInitialisationCard(InitialisationCard::NewReaders); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    FuzzedReader reader(in);
    const bool plus = in.ConsumeBool();
    const int operation = in.ConsumeIntegralInRange<int>(0, 7);
    if (plus) {
        QuietView view(PlusKeyPresets().back());
        FixedRandom random;
        PlusIssuer issuer(reader, view, random);
        if (operation == 7)
            issuer.Personalise(in.ConsumeBool() ? PlusLevel::Level3 : PlusLevel::Level1);
        else
            Run(issuer, operation);
    } else {
        QuietView view("F5.C9.F5.F1.C9.C3");
        ClassicIssuer issuer(reader, view);
        Run(issuer, operation);
    }
    if (reader.RxLength > kFrameBufferSize)
        __builtin_trap();
    return 0;
}
