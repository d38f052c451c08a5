#pragma once
// The Mifare Classic issuer's operations, one per button: identify a card, make work,
// initialisation and programming cards, delete a card from the system, load the settings from
// a programming card, list a card's sectors. Each reads the settings from the view first and
// stops when they are bad; each tells the user through the view and returns how it ended.
// The window, the command line and the tests drive these same operations.
#include <cstdint>
#include <optional>

#include "zelk/issuer/card_model.h"
#include "zelk/issuer/classic_card_access.h"
#include "zelk/issuer/issuer_flow.h"
#include "zelk/issuer/issuer_settings.h"
#include "zelk/issuer/issuer_view.h"
#include "zelk/issuer/transactor.h"

namespace zelk::issuer {

class ClassicIssuer : public IssuerFlow {
public:
    ClassicIssuer(Transactor& link, IssuerView& view);

    // Reads the settings from the view into the working values and the key table; a key of
    // fewer than six bytes is reported and fails. The window calls it on every change of tab.
    bool RefreshSettings();

    // "Прочесть карту": what the card on the reader is, shown in the status panel, and for a
    // work card its number.
    KeyClass IdentifyCard();
    // "Создать рабочую карту"
    Outcome MakeWorkCard();
    // "Удалить карту из системы"
    Outcome DeleteCard();
    // "Создать инициализационную карту для нового считывателя" / "... для Системного считывателя"
    Outcome MakeInitialisationCard(InitialisationCard which);
    // "Создать карту программирования"
    Outcome MakeProgrammingCard();
    // "Загрузить настройки с карты программирования"
    Outcome LoadSettings();
    // "Прочесть карту" on "Тест карты": one line per sector.
    Outcome ListCard();

    const ClassicCardAccess& Access() const { return access_; }

private:
    // Identification without reading the settings first.
    KeyClass Identify();
    bool SystemKeyIsTransportKey() const { return systemKey_ == cards::classic::kTransportKey; }
    // The working sector's first data block: the number (or the UID's) and the code counting.
    Outcome WriteNumber();
    Outcome WriteInitialisationBlock();
    void Finish();  // reset the field and show what the card is now
    int FirstWorkingBlock() const { return FirstDataBlock(workingSector_); }

    ClassicCardAccess access_;
    Key systemKey_{};
    int workingSector_ = 0;  // the setting, or sector 1 while an operation needs it
    // Set by identification: sector 1 opened with the transport key, and held a new-readers
    // initialisation block (for this cell).
    bool newReaderSector_ = false;
    bool newReaderInitialisation_ = false;
    bool sameCell_ = false;
};

}  // namespace zelk::issuer
