/*
 * Adapts a QSettings object to the engine's SettingsStore interface, with number, text and binary
 * values by key.
 */
#pragma once
#include <QSettings>

#include "zelk/loader/stored_settings.h"

namespace zelk::loader::ui {

// The settings store over QSettings: the registry's current-user hive on Windows,
// ~/.config/<organisation>/<application>.conf elsewhere.
class QtSettingsStore final : public SettingsStore {
public:
    // Only a reference is kept, so the QSettings must outlive this store.
    explicit QtSettingsStore(QSettings& settings) : settings_(settings) {}

    std::optional<long long> number(const std::string& key) const override;
    std::optional<std::string> text(const std::string& key) const override;
    std::optional<Bytes> binary(const std::string& key) const override;
    void setNumber(const std::string& key, long long value) override;
    void setText(const std::string& key, const std::string& value) override;
    void setBinary(const std::string& key, const Bytes& value) override;

private:
    // Every read and write goes straight to this object.
    QSettings& settings_;
};

}  // namespace zelk::loader::ui
