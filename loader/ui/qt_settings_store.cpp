/*
 * Reads and writes settings by string key in the given QSettings. A missing key reads as nullopt.
 */
#include "qt_settings_store.h"

namespace zelk::loader::ui {

namespace {

QString keyOf(const std::string& key)
{
    return QString::fromStdString(key);
}

}  // namespace

std::optional<long long> QtSettingsStore::number(const std::string& key) const
{
    const QVariant v = settings_.value(keyOf(key));
    bool ok = false;
    const long long n = v.toLongLong(&ok);
    // A missing key and a stored value that does not convert to a number both read as nullopt.
    if (!v.isValid() || !ok)
        return std::nullopt;
    return n;
}

std::optional<std::string> QtSettingsStore::text(const std::string& key) const
{
    const QVariant v = settings_.value(keyOf(key));
    if (!v.isValid())
        return std::nullopt;
    // Any stored value is returned in its string form.
    return v.toString().toStdString();
}

std::optional<Bytes> QtSettingsStore::binary(const std::string& key) const
{
    const QVariant v = settings_.value(keyOf(key));
    if (!v.isValid())
        return std::nullopt;
    const QByteArray b = v.toByteArray();
    // The bytes are copied one by one into the engine's Bytes type.
    return Bytes(b.begin(), b.end());
}

void QtSettingsStore::setNumber(const std::string& key, long long value)
{
    settings_.setValue(keyOf(key), value);
}

void QtSettingsStore::setText(const std::string& key, const std::string& value)
{
    settings_.setValue(keyOf(key), QString::fromStdString(value));
}

void QtSettingsStore::setBinary(const std::string& key, const Bytes& value)
{
    // Stored as a QByteArray, which binary reads back byte for byte.
    settings_.setValue(keyOf(key),
                       QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size())));
}

}  // namespace zelk::loader::ui
