/*
 * Picks which firmware block of a file to load into a device and which memory segment it goes to.
 * chooseFirmware splits the device's identification into name, hardware and version, and narrows
 * the blocks with firmwareCandidates. Failing a single match, it takes the only block or the row
 * the user picks from a list. It then asks before loading over a later or unknown version, and
 * checks the SEG tag against the device's segment count. Every refusal or invalid value ends with
 * no choice.
 */
#include "zelk/loader/firmware_choice.h"

#include <cstdio>

namespace zelk::loader {

namespace {

constexpr const char* kInfo = "Информация";

// The first snprintf only measures the text; the +1 and pop_back make room for snprintf's
// terminating zero and then remove it. b is always passed, so a format with one %s ignores it.
std::string format(const char* fmt, const std::string& a, const std::string& b = {})
{
    std::string out(std::snprintf(nullptr, 0, fmt, a.c_str(), b.c_str()) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, a.c_str(), b.c_str());
    out.pop_back();
    return out;
}

bool ask(LoaderView& view, const std::string& text)
{
    return view.messageBox(text, kInfo, MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes;
}

}  // namespace

// Everything after the second space goes into the version, spaces included: "ABC R2 1.5 beta"
// gives name ABC, hardware R2 and version "1.5 beta". With no space, only the name is set.
Identification splitIdentification(std::string_view id)
{
    Identification out;
    const auto first = id.find(' ');
    out.name = std::string(id.substr(0, first));
    if (first == std::string_view::npos)
        return out;
    const auto rest = id.substr(first + 1);
    const auto second = rest.find(' ');
    out.hardware = std::string(rest.substr(0, second));
    if (second != std::string_view::npos)
        out.version = std::string(rest.substr(second + 1));
    return out;
}

// A block without NAME fits only when it is the first block. A named block needs an equal name
// and, when the device reports hardware, an equal HWD tag; a missing HWD tag never matches.
std::vector<int> firmwareCandidates(const FirmwareFile& file, const Identification& id)
{
    std::vector<int> out;
    for (int k = 0; k < file.blockCount(); ++k) {
        const FirmwareBlock& b = file.blocks()[k];
        const auto name = b.tag("NAME");
        bool fits;
        if (!name)
            fits = k == 0;
        else if (*name != id.name)
            fits = false;
        else if (id.hardware.empty())
            fits = true;
        else
            fits = b.tag("HWD") == id.hardware;
        if (fits)
            out.push_back(k);
    }
    return out;
}

// Compares character by character as signed chars, so bytes from 0x80 up sort below ASCII. "2.0"
// against "1.9" gives true, and "1.10" against "1.9" gives false. When one string starts the
// other, the result is false.
bool deviceVersionLater(std::string_view device, std::string_view file)
{
    const std::size_t n = std::min(device.size(), file.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto d = static_cast<signed char>(device[i]);
        const auto f = static_cast<signed char>(file[i]);
        if (d != f)
            return d > f;
    }
    return false;
}

std::optional<FirmwareChoice> chooseFirmware(const FirmwareFile& file, const ChoiceInput& in, LoaderView& view)
{
    const Identification id = splitIdentification(in.identification);
    FirmwareChoice choice;
    std::vector<int> candidates;
    // Without a name, or when the device says it carries no identification, candidates stays empty
    // and the choice falls to the only block or to the list.
    const bool matched = !id.name.empty() && in.carriesIdentification;
    if (matched) {
        candidates = firmwareCandidates(file, id);
        if (candidates.empty()) {
            const std::string text =
                format("Выбранный файл не содержит прошивки для данного устройства (%s)! Процесс будет прекращен!",
                       in.identification);
            if (!in.autoMode)
                view.messageBox(text, kInfo, MsgIcon::Information);
            view.setText(ViewText::StatusLine, "Нет прошивки");
            view.monitorLine(text + "\r\n");
            return std::nullopt;
        }
    }
    // The list offers every block of the file, not only the candidates.
    if (candidates.size() == 1) {
        choice.block = candidates.front();
    } else if (file.blockCount() == 1) {
        choice.block = 0;
    } else {
        std::vector<FirmwareRow> rows;
        for (const auto& b : file.blocks())
            rows.push_back({b.tag("NAME").value_or("---"), b.tag("HWD").value_or(""), b.tag("VER").value_or("")});
        const auto row = view.chooseFirmware(rows);
        // A cancelled list, or a row outside the blocks, ends with no choice.
        if (!row || *row < 0 || *row >= file.blockCount())
            return std::nullopt;
        choice.block = *row;
    }

    const FirmwareBlock& block = file.blocks()[choice.block];
    // Versions are checked only when the device reported one. A missing or empty VER tag, or an
    // older file version, needs a Yes to go on.
    if (!id.version.empty()) {
        const auto ver = block.tag("VER");
        bool goOn = true;
        if (!ver)
            goOn = ask(view, format("Устройство имеет версию встроенного ПО \"%s\". Файл прошивки не содержит тэга "
                                    "версии (версия неизвестна)! Продолжить выполнение обновления ПО?",
                                    id.version));
        else if (ver->empty())
            goOn = ask(view, format("Устройство имеет версию встроенного ПО \"%s\". Файл прошивки содержит пустой "
                                    "тэг версии (версия неизвестна)! Продолжить выполнение обновления ПО?",
                                    id.version));
        else if (deviceVersionLater(id.version, *ver))
            goOn = ask(view, format("Устройство имеет версию встроенного ПО более позднюю (%s), чем имеющаяся в "
                                    "файле прошивки (%s)! Продолжить выполнение обновления ПО?",
                                    id.version, *ver));
        if (!goOn)
            return std::nullopt;
    }

    const auto seg = block.tag("SEG");
    if (seg && !seg->empty()) {
        const long n = parseLeadingInt(*seg);
        // A negative number is as unusable as one past the device's segments.
        if (n < 0 || n >= in.segments) {
            char tail[64];
            std::snprintf(tail, sizeof tail, "%d", in.segments);
            view.messageBox(format("Номер сегмента для записи из файла прошивки является недопустимым (%s при "
                                   "доступных %s сегментах для записи)! Процесс будет прекращен!",
                                   *seg, tail),
                            kInfo, MsgIcon::Information);
            return std::nullopt;
        }
        // A block with no SEG tag, or an empty one, keeps the default segment of FirmwareChoice.
        choice.segment = static_cast<std::uint8_t>(n);
    }
    return choice;
}

}  // namespace zelk::loader
