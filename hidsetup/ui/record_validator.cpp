/*
 * Accepts text whose windows-1251 byte count fits the field, or that equals the text last read
 * from the reader, and refuses anything else outright.
 */
#include "hidsetup/ui/record_validator.h"

#include "zelk/hidsetup/config_record.h"

namespace zelk::hidsetup::ui {

RecordTextValidator::RecordTextValidator(std::size_t maxBytes, QObject* parent)
    : QValidator(parent), maxBytes_(maxBytes)
{
}

QValidator::State RecordTextValidator::validate(QString& input, int&) const
{
    if (input == textRead_)
        return Acceptable;
    const auto n = recordBytes(input.toStdString());
    return n && *n <= maxBytes_ ? Acceptable : Invalid;
}

}  // namespace zelk::hidsetup::ui
