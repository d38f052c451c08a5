// Load sessions of CBootloaderClass: the worker thread, Process and its steps.
#include "zelk/loader/bootloader_class.h"

#include <algorithm>
#include <cstdio>

#include "zelk/common/hex.h"
#include "zelk/loader/firmware_choice.h"

namespace zelk::loader {

namespace {

constexpr const char* kInfo = "Информация";
constexpr const char* kPortBusy = "Последовательный порт занят!";
constexpr const char* kUserStop = "СТОП от пользователя...";
constexpr const char* kDone = "Успешно завершена...";
constexpr std::size_t kMaxAuthAnswerChars = 64;

}  // namespace

CBootloaderClass::CBootloaderClass(LoaderView& view, CCommPortClass::PortFactory portFactory)
    : view_(view), com_(view, std::move(portFactory)), net_(view)
{
    worker_ = std::thread([this] { workerMain(); });
}

CBootloaderClass::~CBootloaderClass()
{
    {
        std::lock_guard lock(startMutex_);
        quitting_ = true;
    }
    stopRequest();
    quit_.raise();
    startCv_.notify_all();
    // The worker ends its exchange at the stop signal; it is joined, never killed.
    if (worker_.joinable())
        worker_.join();
}

LoaderSettings CBootloaderClass::settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

void CBootloaderClass::setSettings(const LoaderSettings& s)
{
    std::lock_guard lock(mutex_);
    settings_ = s;
}

std::shared_ptr<const FirmwareFile> CBootloaderClass::firmwareFile() const
{
    std::lock_guard lock(mutex_);
    return file_;
}

bool CBootloaderClass::AnalizeOneHexFile(const std::string& path, std::string* why)
{
    auto file = std::make_shared<FirmwareFile>();
    switch (file->read(path, why)) {
    case FirmwareFile::Result::CannotOpen: return false;
    case FirmwareFile::Result::TooManyBlocks:
        view_.messageBox("Ошибка выполнения при анализе HEX файла (CBootloaderClass::AnalizeOneHexFile)!", "Ошибка",
                         MsgIcon::Error);
        return false;
    case FirmwareFile::Result::Ok: break;
    }
    {
        // A rejected file leaves the previous one in force, as the front end still shows it.
        std::lock_guard lock(mutex_);
        bool autoMode = autoMode_;
        file->applySettingTags(settings_, autoMode);
        autoMode_ = autoMode;
        file_ = file;
    }
    fileRead_ = true;
    view_.fileRead(path, file->listing());
    return true;
}

void CBootloaderClass::startRequest()
{
    userStop_ = false;
    stop_.clear();
    view_.clearMonitor();
    view_.monitorLine("Старт загрузки\r\n");
    {
        std::lock_guard lock(startMutex_);
        startPending_ = true;
    }
    startCv_.notify_all();
}

void CBootloaderClass::stopRequest()
{
    userStop_ = true;
    stop_.raise();
}

void CBootloaderClass::workerMain()
{
    for (;;) {
        {
            std::unique_lock lock(startMutex_);
            startCv_.wait(lock, [this] { return startPending_ || quitting_; });
            if (quitting_)
                return;
            startPending_ = false;
        }
        view_.setText(ViewText::BootLoaderLabel, "Внутрикрис.загрузчик:");
        running_ = true;
        view_.runningChanged(true);
        do {
            if (autoMode_ && !waitAutoPause(settings().autoPauseMs))
                break;
            view_.sessionFinished(Process());
        } while (autoMode_ && !userStop_);
        running_ = false;
        view_.runningChanged(false);
    }
}

bool CBootloaderClass::waitAutoPause(unsigned ms)
{
    // A stop cuts the pause short; the session after it still runs and ends as stopped.
    view_.autoModePause(ms);
    stop_.wait(ms);
    std::lock_guard lock(startMutex_);
    return !quitting_;
}

LoaderLink& CBootloaderClass::linkFor(ConnectType type)
{
    if (type == ConnectType::Network)
        return net_;
    return com_;
}

bool CBootloaderClass::openLink(const LoaderSettings& s)
{
    link_ = &linkFor(s.connectType);
    switch (link_->openSession(s)) {
    case LoaderLink::Opened::Yes: view_.setText(ViewText::ConnectionLabel, link_->connectionLabel()); return true;
    case LoaderLink::Opened::PortBusy:
        // Auto mode goes on: the port may be free for the next session.
        if (!autoMode_) {
            view_.messageBox(kPortBusy, kInfo, MsgIcon::Information);
            userStop_ = true;
        }
        break;
    case LoaderLink::Opened::NoConnection:
        view_.setText(ViewText::StatusLine, "");
        userStop_ = true;
        break;
    }
    view_.setText(ViewText::ConnectionLabel, "Занят!");
    return false;
}

void CBootloaderClass::closeLink()
{
    link_->close();
}

bool CBootloaderClass::Process()
{
    if (!fileRead_ && !AnalizeOneHexFile(view_.firmwarePath()))
        return false;
    const auto file = firmwareFile();
    // A file found whole stays so until another is read: device after device in auto mode,
    // its blocks are not parsed again.
    if (file != checkedFile_) {
        if (!checkFirmware(*file))
            return false;
        checkedFile_ = file;
    }
    const LoaderSettings s = settings();
    if (!openLink(s))
        return false;
    deviceSpeed_ = s.connectType == ConnectType::Direct ? s.defaultBaud : 0;
    maybeSpeed_ = 0;

    view_.setProgress(0);
    view_.clearLog();
    bool ok = cardStep();
    if (ok) {
        ChoiceInput in{card_.identification(), (card_.flags() & DeviceCard::kHasIdent) != 0, card_.segments(),
                       autoMode_};
        const auto choice = chooseFirmware(*file, in, view_);
        ok = choice.has_value();
        if (ok)
            segment_ = choice->segment;
        if (ok && (card_.flags() & DeviceCard::kWantsAuth))
            ok = authorise();
        if (ok)
            ok = loadStep(s, file->blocks()[choice->block]);
    }
    closeLink();
    if (!ok)
        tellDeviceSpeed(s);
    return ok;
}

bool CBootloaderClass::parseFirmware(const FirmwareBlock& block, CHexImage& image, std::string& failure,
                                     const std::atomic<bool>* stop)
{
    std::string message;
    if (!image.parse(block.records, stop, message)) {
        if (!message.empty())
            view_.messageBox(message, kProgramTitle, MsgIcon::Error);
        failure = "Ошибка в записях HEX- файла прошивки!";
        return false;
    }
    if (!image.hasData()) {
        // Without a sector the end of load would report a load that wrote nothing.
        failure = "В прошивке нет данных для загрузки!";
        return false;
    }
    return true;
}

bool CBootloaderClass::checkFirmware(const FirmwareFile& file)
{
    // Every firmware the device may get is checked before the first byte goes out: one found
    // broken after the connection parameters would leave the device at the load speed. A run
    // of tags after the last records is no firmware; a file with no records at all is checked
    // as its first block, which then fails as a load of it would.
    const auto& blocks = file.blocks();
    const bool anyRecords = std::any_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.hasRecords; });
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (anyRecords && !blocks[k].hasRecords)
            continue;
        CHexImage image;
        std::string failure;
        // Not cut short by a stop: the session's first exchange ends as stopped, as it always has.
        if (parseFirmware(blocks[k], image, failure, nullptr))
            continue;
        if (blocks.size() > 1)
            failure += " (ПРОШИВКА №" + std::to_string(k + 1) + ")";
        view_.clearLog();
        view_.setText(ViewText::StatusLine, failure);
        showFailure(failure);
        return false;
    }
    return true;
}

void CBootloaderClass::tellDeviceSpeed(const LoaderSettings& s)
{
    // A device left at the load speed answers nothing at the connection speed: the user needs
    // to know which speed reaches it now. One still at the connection speed needs no word.
    const std::uint32_t speed = deviceSpeed_;
    const std::uint32_t maybe = maybeSpeed_;
    if (speed == 0 || (speed == s.defaultBaud && (maybe == 0 || maybe == speed)))
        return;
    std::string text = "Устройство осталось на скорости " + std::to_string(speed);
    if (maybe != 0 && maybe != speed)
        text += " или " + std::to_string(maybe);
    text += " бит/с\r\n";
    view_.appendLog(text, LogColour::Black);
    view_.monitorLine(text);
}

bool CBootloaderClass::cardStep()
{
    segment_ = 0;
    card_.clear();
    view_.setProgress(0);
    view_.setPicture(StatusPicture::Working);
    view_.clearLog();
    view_.appendLog("Получение визитки устройства...\r\n", LogColour::Blue);
    view_.monitorLine("Получение визитки устройства\r\n");
    view_.setText(ViewText::StatusLine, "Получаю визитку устройства...");
    step_ = stepCard;
    if (ExchangeFrame(makeCardRequest())) {
        showSuccess("Успешно завершена\r\n");
        return true;
    }
    view_.setText(ViewText::StatusLine, "Завершена с ошибкой...");
    showFailure("Не удалось получить визитку устройства!");
    return false;
}

void CBootloaderClass::showSuccess(const char* monitorText)
{
    view_.setText(ViewText::StatusLine, kDone);
    view_.appendLog(std::string(kDone) + "\r\n", LogColour::Green);
    view_.monitorLine(monitorText);
    view_.setPicture(StatusPicture::Success);
}

void CBootloaderClass::showFailure(const std::string& text)
{
    // Every failure logs its own text: an earlier session's text would mislead.
    failureText_ = userStop_ ? kUserStop : text;
    view_.appendLog(failureText_ + "\r\n", LogColour::Red);
    view_.monitorLine(failureText_ + "\r\n");
    view_.setPicture(StatusPicture::Failure);
}

void CBootloaderClass::showAuthorisationRequest(AuthPrompt& prompt) const
{
    const std::uint8_t* request = card_.bytes.data() + DeviceCard::kAuthRequest;
    const std::size_t len = card_.bytes[DeviceCard::kAuthRequestLen];
    prompt.mode = card_.bytes[DeviceCard::kAuthMode];
    prompt.data.clear();
    if (prompt.mode != 0) {
        for (std::size_t i = 0; i < len && request[i] != 0; ++i)
            prompt.data += static_cast<char>(request[i]);
        return;
    }
    prompt.data = common::toHex({request, len}, "");
}

bool CBootloaderClass::authorise()
{
    step_ = stepReadAuth;
    if (!ExchangeFrame(makeReadAuthRequest()))
        return false;
    for (;;) {
        AuthPrompt prompt;
        showAuthorisationRequest(prompt);
        AuthReply reply = view_.authorisationDialog(prompt);
        if (reply.action == AuthAction::Skip)
            return true;  // the device decides what it then accepts
        if (reply.action == AuthAction::RequestAgain) {
            step_ = stepReadAuth;
            if (!ExchangeFrame(makeReadAuthRequest()))
                return false;
            continue;
        }
        // An answer holds hexadecimal digits only, at most 64 of them; anything else typed is dropped.
        std::string answer;
        for (char c : reply.answer)
            if (common::hexValue(c) >= 0 && answer.size() < kMaxAuthAnswerChars)
                answer += c;
        if (answer.size() % 2 != 0) {
            view_.messageBox(kOddAuthAnswer, kInfo, MsgIcon::Information);
            continue;
        }
        const Bytes bytes =
            prompt.mode != 0 ? Bytes(answer.begin(), answer.end()) : common::scanHex(answer, common::HexSyntax{}).bytes;
        std::copy(bytes.begin(), bytes.end(), card_.bytes.begin() + DeviceCard::kAuthAnswer);
        card_.bytes[DeviceCard::kAuthAnswerLen] = static_cast<std::uint8_t>(bytes.size());
        step_ = stepWriteAuth;
        return ExchangeFrame(makeWriteAuthRequest(bytes));
    }
}

bool CBootloaderClass::loadStep(const LoaderSettings& s, const FirmwareBlock& block)
{
    view_.setPicture(StatusPicture::Working);
    view_.setText(ViewText::StatusLine, "Выполняется загрузка...");
    view_.appendLog("Загрузка файла...\r\n", LogColour::Blue);
    view_.monitorLine("Загрузка файла!\r\n");

    if (runLoad(s, block)) {
        showSuccess("Успешно завершена!\r\n");
        const int count = ++successCount_;
        view_.setText(ViewText::Title, std::string(kProgramTitle) + " - " + std::to_string(count));
        return true;
    }
    view_.setText(ViewText::StatusLine, failureText_);
    showFailure(failureText_);
    return false;
}

bool CBootloaderClass::runLoad(const LoaderSettings& s, const FirmwareBlock& block)
{
    const unsigned exp = card_.sectorExp();
    if (exp > 10) {
        // A sector frame has room for 1024 bytes at most.
        failureText_ = "Устройство сообщило недопустимый размер сектора (2^" + std::to_string(exp) + " байт)!";
        return false;
    }
    // Parsed before the parameters go out: a broken block must not leave the device at the load speed.
    CHexImage image;
    if (!parseFirmware(block, image, failureText_, &userStop_))
        return false;

    const LoaderLink::SpeedSetting loadSpeed = link_->loadSpeedSetting();
    const std::uint32_t speed = snapSpeed(s.*loadSpeed);
    {
        std::lock_guard lock(mutex_);
        settings_.*loadSpeed = speed;
    }
    const auto mode = static_cast<std::uint8_t>((card_.flags() & DeviceCard::kFullWrite) | card_.checkKindBit());
    step_ = stepParams;
    const bool comLink = deviceSpeed_ != 0;
    if (comLink)
        maybeSpeed_ = speed;
    if (!ExchangeFrame(makeParamsRequest(speedCode(speed), static_cast<std::uint8_t>(exp), segment_, mode))) {
        // A refusal keeps the device where it was; silence leaves it either way.
        if (answered_ && isRefusal(answer_[1]))
            maybeSpeed_ = 0;
        failureText_ = "Устройство не приняло параметры соединения!";
        return false;
    }
    maybeSpeed_ = 0;
    if (comLink)
        deviceSpeed_ = speed;

    step_ = stepSector;
    switch (link_->switchSpeed(speed)) {
    case LoaderLink::SpeedSwitch::Kept: break;
    case LoaderLink::SpeedSwitch::Switched: view_.setText(ViewText::ConnectionLabel, link_->connectionLabel()); break;
    case LoaderLink::SpeedSwitch::Closed:
        view_.messageBox(kPortBusy, kInfo, MsgIcon::Information);
        view_.setText(ViewText::ConnectionLabel, "Занят!");
        failureText_ = kPortBusy;
        return false;
    case LoaderLink::SpeedSwitch::Refused:
        // The device has switched already; going on at the old speed would only time out.
        failureText_ = "Не удалось переключить порт на скорость " + std::to_string(speed) + " бит/с!";
        return false;
    }

    for (int pass = 1;; ++pass) {
        const PassResult r = loadPass(image, block);
        if (r == PassResult::Loaded)
            return true;
        if (r == PassResult::SectorFailed) {
            failureText_ = "Завершена с ошибкой!\r\n";
            return false;
        }
        const bool owned = answer_[1] == 0xF4;
        const char* verdict =
            owned ? "Верификация принадлежности прошивки прошла успешно!\r\n" : "Не сошлась КС области памяти!\r\n";
        view_.appendLog(verdict, owned ? LogColour::Green : LogColour::Red);
        view_.monitorLine(verdict);
        failureText_ = "Загрузка завершена с ошибкой!\r\n";
        if (pass == 3)
            return false;
        view_.appendLog("Перезагрузка файла!\r\n", LogColour::Blue);
        view_.monitorLine("Перезагрузка файла!\r\n");
    }
}

CBootloaderClass::PassResult CBootloaderClass::loadPass(const CHexImage& image, const FirmwareBlock& block)
{
    const std::uint32_t sectorSize = 1u << card_.sectorExp();
    const std::uint32_t scale = progressScale(image.highest() - image.lowest());
    view_.setProgressRange(static_cast<int>((image.highest() - image.lowest()) / scale));
    int position = 0;
    view_.setProgress(position);

    step_ = stepSector;
    const bool fullWrite = card_.flags() & DeviceCard::kFullWrite;
    for (const Sector& sector : sectorPlan(image, sectorSize)) {
        if (userStop_)
            return PassResult::SectorFailed;
        const auto number = static_cast<std::uint16_t>(sector.number);
        const Bytes request =
            sector.blank && !fullWrite
                ? makeBlankSectorRequest(number)
                : makeSectorRequest(number, image.data() + std::size_t{sector.number} * sectorSize, sectorSize);
        if (!ExchangeFrame(request))
            return PassResult::SectorFailed;
        position += static_cast<int>(sectorSize / scale);
        view_.setProgress(position);
    }

    step_ = stepFinish;
    const auto version = block.tag("VER");
    const bool withVersion = (card_.flags() & DeviceCard::kFinishVersion) && version;
    const bool finished = ExchangeFrame(makeFinishRequest(withVersion ? &*version : nullptr));
    if (finished && deviceSpeed_ != 0)
        deviceSpeed_ = settings().defaultBaud;  // the device restarts
    view_.appendLog("Загрузка закончена!\r\n", LogColour::Blue);
    view_.monitorLine("Загрузка закончена!\r\n");
    return finished ? PassResult::Loaded : PassResult::FinishFailed;
}

}  // namespace zelk::loader
