/*
 * Turns a one-byte transaction result into a fixed message: reader statuses 0x00 to 0x06 and 0x55,
 * link failures 0xF8 to 0xFF, and a formatted fallback for anything else.
 */
#include "zelk/link/answer_text.h"

#include <cstdio>

namespace zelk::link {

std::string answerText(std::uint8_t code)
{
    switch (code) {
    case 0x00:
        return "Команда выполнена успешно.";
    case 0x01:
        return "Получен сигнал NACK1 (ошибка контрольной суммы).";
    case 0x02:
        return "Получен сигнал NACK2 (неверная команда).";
    case 0x03:
        return "Получен сигнал NACK3 (неверные параметры команды).";
    case 0x04:
        return "Получен сигнал NACK4 (резурсы исчерпаны).";
    // 0x05 and 0x06 fall through to the same message.
    case 0x05:
    case 0x06:
        return "Получен сигнал NACK5 (аппаратный сбой).";
    case 0x55:
        return "Получен сигнал ACK (подтверждение).";
    case 0xF8:
        return "Ошибка контрольной суммы в ответе.";
    case 0xF9:
        return "Ответ невозможно разобрать.";
    case 0xFA:
        return "Порт не установлен.";
    case 0xFB:
        return "Порт захвачен другим процессом.";
    case 0xFC:
        return "Ошибка чтения из порта.";
    case 0xFD:
        return "Ошибка записи в порт.";
    case 0xFE:
        return "Невозможно открыть порт.";
    case 0xFF:
        return "Считыватель не обнаружен.";
    default: {
        char buf[64];
        // Any other code, such as the 0xF7 that checkAnswer returns on a sequence mismatch, is
        // printed as two uppercase hex digits; the returned string is built from buf before buf
        // goes out of scope.
        std::snprintf(buf, sizeof buf, "Неизвестный код ответа %02X.", code);
        return buf;
    }
    }
}

}  // namespace zelk::link
