// The exchange engine of CBootloaderClass: one request, its retries and the answer's checks.
#include <algorithm>
#include <cstdio>

#include "zelk/common/crc.h"
#include "zelk/loader/bootloader_class.h"

namespace zelk::loader {

namespace {

// Each of the two failure counters in ExchangeFrame ends the exchange on reaching this count. They
// count apart, so one request can be sent up to nine times: five without an answer plus four
// refused.
constexpr int kMaxTries = 5;

// fmt holds a single conversion that takes the status byte. snprintf cuts output longer than 159
// bytes.
std::string hexStatusText(const char* fmt, std::uint8_t status)
{
    char text[160];
    std::snprintf(text, sizeof text, fmt, status);
    return text;
}

}  // namespace

// Finds the smallest power of ten, capped at 10000, that brings span / scale below 32767. For
// example, span 1000000 passes through 1, 10 and 100 and stops at 100, giving 10000. At the cap
// the loop stops, so a larger span can still leave a quotient of 32767 or more.
std::uint32_t progressScale(std::uint32_t span)
{
    std::uint32_t scale = 1;
    while (scale < 10000 && span / scale >= 32767)
        scale *= 10;
    return scale;
}

// Sends one request and repeats it until AnalizeAnswer accepts an answer, which is the only way to
// return true. A stop, a link failure, an unretried refusal or either counter reaching kMaxTries
// ends it with false.
bool CBootloaderClass::ExchangeFrame(const Bytes& request)
{
    static constexpr const char* kStepText[] = {"Получаю визитку устройства...", "Устанавливаю параметры соединения...",
                                                "Выполняется загрузка...", "Окончание загрузки..."};
    // Escaped once, outside the loop, so every repeat sends the same bytes and lastRequest_ holds
    // exactly what readFrame compares against a line echo.
    const Bytes escaped = escapeFrame(request);
    const std::uint32_t addTimeout = settings().addTimeoutMs;
    int noAnswer = 0;
    int badAnswer = 0;
    // The parameters change the device's speed and the end of load restarts it: a stop lets
    // their sending in hand finish, so the speed the device is left at is known.
    const bool finishInHand = step_ == stepParams || step_ == stepFinish;
    for (;;) {
        // After a stop no request goes out, not even a repeat.
        if (noAnswer >= kMaxTries || badAnswer >= kMaxTries || userStop_)
            return false;
        // Only the steps up to stepFinish have a text in kStepText. The authorization steps keep
        // whatever status line is already shown.
        if (step_ <= stepFinish)
            view_.setText(ViewText::StatusLine, kStepText[step_]);
        // Only answers that never came, or failed their check, number the attempts. After one such
        // answer the text reads "Попытка №2".
        if (noAnswer > 0) {
            const std::string attempt = "Попытка №" + std::to_string(noAnswer + 1);
            view_.setText(ViewText::StatusLine, attempt);
            link_->repeating(attempt);
        }
        // Recomputed on every pass from the step, the escaped length, the card from the card step
        // and the added time in the settings.
        const unsigned timeout = link_->answerTimeoutMs(step_, escaped.size(), card_, addTimeout);
        lastRequest_ = escaped;

        const auto outcome =
            link_->sendAndAwait(lastRequest_, answer_, answerLen_, timeout, finishInHand ? quit_ : stop_);
        // Set by this sending alone, even when the checks below reject the frame.
        answered_ = outcome == LoaderLink::Outcome::Answer;
        switch (outcome) {
        case LoaderLink::Outcome::Answer: break;
        // The two counters run apart, and neither outcome waits between tries. Failed and Stopped
        // end the exchange with no retry.
        case LoaderLink::Outcome::NoAnswer: ++noAnswer; continue;
        case LoaderLink::Outcome::BadAnswer: ++badAnswer; continue;
        case LoaderLink::Outcome::Failed:
        case LoaderLink::Outcome::Stopped: return false;
        }

        if (!answerCheckRight()) {
            // A status byte hit on the line can turn a refusal into success: only the check tells.
            view_.monitorLine("Ответ отброшен: неверная контрольная сумма!\r\n");
            // A frame that fails its check counts with the missing answers, not the refusals.
            ++noAnswer;
            continue;
        }
        if (AnalizeAnswer())
            return true;
        // Reached only when AnalizeAnswer refused the frame. A status that is not a refusal means
        // the answer itself was unusable, for example with a wrong echo, and that is not retried.
        const std::uint8_t status = answer_[1];
        if (!isRefusal(status))
            return false;
        if (!MustContinueAfterNACK(status))
            return false;
        // Only a refusal that MustContinueAfterNACK chose to retry counts here.
        ++badAnswer;
    }
}

// The CRC covers everything from the status byte to the end of the data, that is the answer less
// its first byte and its last three. With no data, answerLen_ is 8: bytes 1 to 4 are checked
// against bytes 5 and 6.
bool CBootloaderClass::answerCheckRight() const
{
    // 7E, status, command, address (2), data, check (2, low byte first), 7E.
    if (answerLen_ < 8)
        return false;
    return common::crc16Xmodem({answer_.data() + 1, answerLen_ - 4}) == le16(answer_.data() + answerLen_ - 3);
}

// The answer's bytes 2 and 3 must equal bytes 1 and 2 of the sent request, which are its command
// and the low byte of its address.
bool CBootloaderClass::echoMatches() const
{
    return answerLen_ >= 4 && lastRequest_.size() >= 3 && answer_[2] == lastRequest_[1] &&
           answer_[3] == lastRequest_[2];
}

bool CBootloaderClass::AnalizeAnswer()
{
    const std::uint8_t status = answer_[1];
    switch (step_) {
    case stepCard: {
        // Nine bytes is the smallest answer with one card byte: a five-byte head, then the data,
        // then the two check bytes and the flag.
        if (!echoMatches() || isRefusal(status) || answerLen_ < 9)
            return false;
        // The card runs from byte 5 up to the check, so answerLen_ - 8 bytes. assign cuts anything
        // past kSize.
        card_.assign(answer_.data() + 5, answerLen_ - 8);
        std::string label = "Внутрикрист.загрузчик: " + card_.versionText();
        if (card_.flags() & DeviceCard::kHasIdent)
            label += ", (" + card_.identification() + ")";
        if (card_.flags() & DeviceCard::kWantsAuth)
            label += ", (авторизация)";
        view_.setText(ViewText::BootLoaderLabel, label);
        return true;
    }
    case stepReadAuth: return AnalizeReadAuthorization();
    case stepWriteAuth:
        if (isRefusal(status)) {
            view_.messageBox(hexStatusText("Устройство вернуло код ошибки 0х%.2X при ответе на авторизацию!", status),
                             "Ошибка", MsgIcon::Error);
            return false;
        }
        return true;
    // Every other step is accepted on any status that is not a refusal.
    default: return !isRefusal(status);
    }
}

bool CBootloaderClass::AnalizeReadAuthorization()
{
    const std::uint8_t status = answer_[1];
    auto fail = [this](const std::string& text) {
        view_.messageBox(text, "Ошибка", MsgIcon::Error);
        return false;
    };
    if (!echoMatches())
        return fail("Недопустимый ответ устройства (AnalizeReadAuthorization 1)!");
    if (isRefusal(status))
        return fail(hexStatusText("Устройство вернуло код ошибки 0х%.2X при запросе авторизации!", status));
    if (answerLen_ < 9)
        return fail("Недопустимый ответ устройства (AnalizeReadAuthorization 2)!");
    // The first data byte is the mode, so the request is one byte shorter than the data. With
    // answerLen_ 12 the mode is byte 5 and the request is bytes 6 to 8, which gives len 3.
    const std::size_t len = answerLen_ - 9;
    if (len > DeviceCard::kMaxAuthBytes)
        return fail("Ошибка выполнения при попытке авторизации!");
    card_.bytes[DeviceCard::kAuthMode] = answer_[5];
    std::copy_n(answer_.begin() + 6, len, card_.bytes.begin() + DeviceCard::kAuthRequest);
    card_.bytes[DeviceCard::kAuthRequestLen] = static_cast<std::uint8_t>(len);
    return true;
}

// Writes the refusal text for the step to the monitor and returns whether ExchangeFrame should
// send again. The card step always retries. The params step retries on any status but 0xF1. A
// sector retries on 0xF3 and on unlisted statuses, but not on 0xF1 or 0xF2. Finish and both
// authorization steps never retry.
bool CBootloaderClass::MustContinueAfterNACK(std::uint8_t status)
{
    const char* text = nullptr;
    bool retry = false;
    switch (step_) {
    case stepCard:
        text = "Запрос визитки: Отрицательный ответ!";
        retry = true;
        break;
    case stepParams:
        retry = status != 0xF1;
        text = retry ? "Параметры соединения: Отрицательный ответ!"
                     : "Параметры соединения: Устройство не восприняло указанные параметры!";
        break;
    case stepSector:
        switch (status) {
        case 0xF1:
            text = "Загрузка сектора: Не были произведены запросы визитки устройства и записи параметров соединения";
            break;
        case 0xF2: text = "Загрузка сектора: Попытка записи в недоступную или несуществующую область памяти!"; break;
        case 0xF3:
            text = "Загрузка сектора: Сбой при записи пакета";
            retry = true;
            break;
        default: text = "Загрузка сектора: Отрицательный ответ!"; retry = true;
        }
        break;
    case stepFinish: text = "Завершение загрузки: несовпадение контрольной суммы!"; break;
    case stepReadAuth: text = "Чтение авторизации: Отрицательный ответ!"; break;
    case stepWriteAuth: text = "Запись авторизации: Отрицательный ответ!"; break;
    }
    view_.monitorLine(std::string(text) + "\r\n");
    return retry;
}

}  // namespace zelk::loader
