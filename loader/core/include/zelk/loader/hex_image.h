#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::loader {

// The device memory a firmware block describes, addresses 0x00000-0xFFFFF.
class CHexImage {
public:
    static constexpr std::uint32_t kSize = 0x100000;

    CHexImage();

    // Parses Intel HEX record text into the image. On failure `message` gets the text to show,
    // or stays empty for failures that show nothing (an unknown record type, a stop).
    bool parse(std::string_view records, const std::atomic<bool>* stop, std::string& message);

    const std::uint8_t* data() const { return image_.data(); }
    std::uint32_t lowest() const { return lowest_; }
    std::uint32_t highest() const { return highest_; }
    std::uint32_t base() const { return base_; }
    // True once a data record has written a byte; empty data records write none.
    bool hasData() const { return hasData_; }

private:
    std::vector<std::uint8_t> image_;
    std::uint32_t lowest_ = kSize;
    std::uint32_t highest_ = 0;
    std::uint32_t base_ = 0;
    bool hasData_ = false;
};

namespace hexmsg {
inline constexpr const char* kPastEnd = "Попытка чтения за пределами HEX-файла!";
inline constexpr const char* kNoColon = "HEX- файл поврежден!Не найден ключевой символ ':'!";
inline constexpr const char* kNoCr = "HEX- файл поврежден!Не найден ключевой символ <CR>!";
inline constexpr const char* kChecksum = "HEX- файл поврежден! Ошибка контрольной суммы строки!";
inline constexpr const char* kBadAddress = "Из HEX- файла считано недопустимое значение адреса памяти!";
inline constexpr const char* kMaxAddress = "Ошибка при обработке HEX- файла: максимальный адрес больше допустимого!";
}  // namespace hexmsg

struct Sector {
    std::uint32_t number;  // travels as 16 bits
    bool blank;            // all bytes 0xFF
};

// Sectors lowest/S ... highest/S of the image, in increasing order; none without data bytes.
std::vector<Sector> sectorPlan(const CHexImage& image, std::uint32_t sectorSize);

}  // namespace zelk::loader
