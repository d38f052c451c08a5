/*
 * Holds the user-facing texts as constant C strings, some in Russian and some in English, grouped
 * as modal messages, status-panel texts and card-test listing lines. Strings with % placeholders
 * are printf-style formats, so the caller must pass arguments of matching type and count. The
 * namespace is opened a second time to add the Mifare Plus issuer's messages and listing formats
 * beside the shared ones.
 */
#pragma once
// Every text the issuers' flows show: messages, card status texts and the card test listing.
// One place, so the window, the command line and the tests see the same words.
namespace zelk::issuer::texts {

// Messages (modal boxes).
inline constexpr const char* kBadKeyLength = "Ключ должен иметь длину 6 байт!";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kWriteError = "Ошибка записи";
inline constexpr const char* kReadError = "Ошибка чтения";
inline constexpr const char* kUnknownCard = "Неизвестная карта";
inline constexpr const char* kProgrammingCard = "!!! Это карта программирования !!!";
inline constexpr const char* kDeleteProgrammingCard = "!!! Это карта программирования !!!  Вы уверены?";
// A stronger wording than the previous text, for a second confirmation of the same deletion.
inline constexpr const char* kDeleteProgrammingCardAgain =
    "!!! Это карта программирования !!!  Вы ДЕЙСТВИТЕЛЬНО уверены?";
inline constexpr const char* kAlreadyClean = "Карта уже чистая";
inline constexpr const char* kNoData = "Нет данных";
// Refusals of settings that would make cards the system cannot tell apart or read back.
inline constexpr const char* kSystemKeyIsTransportKey =
    "Ключ Системы совпадает с транспортным ключом! Чистые карты читались бы как рабочие.";
inline constexpr const char* kSystemKeyIsZero = "Ключ Системы не задан (все нули)! Укажите Ключ Системы.";
// The limit of 255 is the largest value one byte can hold.
inline constexpr const char* kFacilityTooLarge = "Фасилити больше 255 не помещается на карту программирования!";
// The ranges in this text must match whatever check reports it, or the user is told the wrong
// limits.
inline constexpr const char* kBadNumberSettings =
    "Длина Wiegand должна быть 0 или от 7 до 64, режим генерации номера от 0 до 5!";
// 65535 is the largest 16-bit code, so no code can follow it.
inline constexpr const char* kLastCodeIssued = "Выдан последний код 65535! Измените фасилити или код.";
inline constexpr const char* kCodesExhausted = "Код 65535 уже выдан! Измените фасилити или код.";
inline constexpr const char* kNoWorkCardsInMode = "В этом режиме рабочие карты не нужны!";

// Status panel 1.
inline constexpr const char* kStatusNoCard = "Нет карты";
inline constexpr const char* kStatusClean = "Clean card";
inline constexpr const char* kStatusWork = "Рабочая карта";
// Takes two int arguments, printed in decimal and joined by a colon; 12 and 345 give "Рабочая
// карта 12:345".
inline constexpr const char* kStatusWorkNumber = "Рабочая карта %d:%d";
inline constexpr const char* kStatusSystemInitialisation =
    "Инициализационная карта для Системных считывателей, Ячейка %1.1x";
// %1.1x prints the cell as lowercase hex with at least one digit; cell 5 gives "Ячейка 5".
inline constexpr const char* kStatusNewInitialisation = "Инициализационная карта для новых считывателей, Ячейка %1.1x";
inline constexpr const char* kStatusProgramming = "Programming card";
inline constexpr const char* kStatusUnknown = "Unknown card";

// Card test listing.
inline constexpr const char* kListSearching = "== Searching... ==";
inline constexpr const char* kListNoCard = "== No card ==";
inline constexpr const char* kListNotClassic = "== Not MFStd card ==";
inline constexpr const char* kListEnd = "== End reading ==";
// Takes four UID bytes, each as two zero-padded lowercase hex digits; 0x0A gives "0a".
inline constexpr const char* kListFound4 = "Found Mifare Standard 4-byte UID card %2.2x%2.2x%2.2x%2.2x";
// Takes seven bytes, formatted like the 4-byte UID line.
inline constexpr const char* kListFound7 = "Found Mifare Standard 7-byte UID card %2.2x%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x";
// The length is printed in hex, so a 10-byte UID shows as "0a".
inline constexpr const char* kListFoundOther = "Found unknown card with UID len %2.2x";
// The sector number is right-aligned in three columns: sector 5 gives "*  5: ".
inline constexpr const char* kListSector = "*%3d: ";
inline constexpr const char* kListUnreadable = "?";
inline constexpr const char* kListWorkKey = "Work Key";
inline constexpr const char* kListTransportKey = "Transport Key";
inline constexpr const char* kListKeyProgramming = "Key Programming";
inline constexpr const char* kListProgrammingCard = "Programming Card";
inline constexpr const char* kListSystemInitialisation =
    "Инициализационная карта для Системных считывателей, Ячейка %1.1x";
// Kept apart from the status-panel text: here "Новых" is capitalised.
inline constexpr const char* kListNewInitialisation = "Инициализационная карта для Новых считывателей, Ячейка %1.1x";
inline constexpr const char* kListWorkCard = "Рабочая карта";

}  // namespace zelk::issuer::texts

// The Mifare Plus issuer's own texts.
namespace zelk::issuer::texts {

inline constexpr const char* kBadPlusKeyLength = "Неверная длина ключа!";
inline constexpr const char* kNotPlusCard = "Карта не Mifare Plus";
// "ОK!" starts with the Cyrillic letter О: the text is shown as the operators know it.
inline constexpr const char* kPersonalised = "ОK!";
inline constexpr const char* kAlreadyLevel3 = "Уже SL3!";
inline constexpr const char* kKeyWriteFailed = "Ошибка записи ключей! Попробуйте повторить.";
inline constexpr const char* kAccessWriteFailed = "Ошибка записи прав доступа! Попробуйте повторить.";
inline constexpr const char* kCommitFailed = "Ошибка перевода SL0>>SL1! Попробуйте повторить.";
inline constexpr const char* kCardLost = "Потеря карты! Попробуйте повторить.";
inline constexpr const char* kSwitchFailed = "Ошибка перевода SL1>>SL3! Попробуйте повторить.";
inline constexpr const char* kFinalCheckFailed = "Ошибка финальной проверки! Попробуйте повторить.";
inline constexpr const char* kWorkCardDeleteFirst = "Рабочая карта! Сначала удалите!";
inline constexpr const char* kPlusLogStart = "Карты Mifare Plus поставляются в специальной конфигурации";

inline constexpr const char* kListPlusFound4 = "Found Mifare Plus 4-byte UID card %2.2x%2.2x%2.2x%2.2x";
// Same layout as the Mifare Standard lines, with only the card family changed.
inline constexpr const char* kListPlusFound7 = "Found Mifare Plus 7-byte UID card %2.2x%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x";
// Placed between two results that share one listing line.
inline constexpr const char* kListKeySeparator = " / ";

}  // namespace zelk::issuer::texts
