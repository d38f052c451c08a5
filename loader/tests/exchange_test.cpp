// The exchange engine over a scripted serial port, and over any link.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recording_view.h"
#include "zelk/loader/bootloader_class.h"
#include "zelk/platform/clock.h"

namespace zelk::loader {
namespace {

using test::RecordingView;
using Responder = std::function<Bytes(const Bytes& wire, int sending)>;

// A serial port whose far end answers each written request from a script.
class ScriptedPort : public platform::SerialPort {
public:
    // The counter lives in the Fixture, so the count survives the engine making new ports; each
    // write raises it before calling the responder, so the first sending is 1.
    explicit ScriptedPort(Responder r, int* sendings) : respond_(std::move(r)), sendings_(sendings) {}
    // Opening always succeeds; the port number and speed are ignored.
    bool open(int, std::uint32_t) override { return open_ = true; }
    bool openPath(const std::string&, std::uint32_t) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool setBaud(std::uint32_t) override { return true; }
    bool setDtr(bool) override { return true; }
    bool setRts(bool) override { return true; }
    // Purging drops answer bytes not yet read.
    bool purge() override
    {
        pending_.clear();
        return true;
    }
    // The responder sees the bytes exactly as written, still escaped, and its whole answer is
    // queued at once.
    bool writeAll(const std::uint8_t* data, std::size_t len) override
    {
        const Bytes answer = respond_(Bytes(data, data + len), ++*sendings_);
        pending_.insert(pending_.end(), answer.begin(), answer.end());
        return true;
    }
    // With nothing queued, the read waits the full time-out, or until stop is raised and then
    // reports kReadStopped; with bytes queued, it returns up to max of them without waiting.
    long read(std::uint8_t* buf, std::size_t max, unsigned timeoutMs, const platform::StopSignal* stop) override
    {
        if (pending_.empty()) {
            if (!stop) {
                platform::sleepMs(timeoutMs);
                return 0;
            }
            return stop->wait(timeoutMs) ? platform::kReadStopped : 0;
        }
        const std::size_t n = std::min(max, pending_.size());
        std::copy_n(pending_.begin(), n, buf);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }
    int lastError() const override { return 0; }

private:
    Responder respond_;
    int* sendings_;
    Bytes pending_;
    bool open_ = false;
};

// The device's answer to a request on the wire; `echo` replaces the command it echoes.
Bytes answerTo(const Bytes& wire, std::uint8_t status, const Bytes& data = {}, int echo = -1)
{
    // The request is unescaped to read its command at index 1 and its address, low byte first, at
    // indexes 2 and 3; the answer keeps that address, and echo -1 keeps the command too.
    Bytes frame = wire;
    frame.resize(unescapeFrame(frame.data(), frame.size()));
    const std::uint16_t address = static_cast<std::uint16_t>(frame[2] | frame[3] << 8);
    const auto command = static_cast<std::uint8_t>(echo < 0 ? frame[1] : echo);
    return escapeFrame(buildAnswer(status, command, address, data.data(), data.size()));
}

struct Fixture {
    // Opens COM 1 on a direct link so tests can call ExchangeFrame straight away; view and
    // sendings are declared before engine, so they are built before the engine that refers to
    // them.
    explicit Fixture(Responder r) : engine(view, [this, r] { return std::make_unique<ScriptedPort>(r, &sendings); })
    {
        engine.useLink(ConnectType::Direct);
        EXPECT_TRUE(engine.comLink().open(1, 115200));
    }
    RecordingView view;
    int sendings = 0;
    CBootloaderClass engine;
};

// Card answer data shared by several tests; the tests below expect sector exponent 10, one segment
// and the bootloader label checked in AcceptsDeviceCardAndShowsIt.
const Bytes kCard = {0x04, 0x03, 0x02, 0x01, 0, 0, 10, 0x04, 0, 0, 0xC0, 1, 'R', 'D', ' ', '2', 0};

TEST(Exchange, AcceptsDeviceCardAndShowsIt)
{
    // Status 0x55 with the card data is accepted after a single sending.
    Fixture f([](const Bytes& w, int) { return answerTo(w, 0x55, kCard); });
    f.engine.setStep(stepCard);
    ASSERT_TRUE(f.engine.ExchangeFrame(makeCardRequest()));
    EXPECT_EQ(f.sendings, 1);
    EXPECT_EQ(f.engine.card().sectorExp(), 10);
    EXPECT_EQ(f.view.text(ViewText::BootLoaderLabel), "Внутрикрист.загрузчик: 0102.03.04, (RD 2), (авторизация)");
}

// Status F3, F6 and F0 are retried up to five sendings, while F2 and F1 at a sector, F1 at
// parameters and F4 at finish end after one. A status outside F0-F8 succeeds, and a card answer
// with no data fails at once despite success.
TEST(Exchange, RetriesAndGivesUp)
{
    struct Case {
        const char* what;
        Step step;
        std::uint8_t status;  // the device's answer to every sending
        Bytes data;
        bool ok;
        int sendings;
        const char* monitor;          // a line the monitor must hold
        bool lineHitsStatus = false;  // the status arrives as 0x55, the check still the device's
    };
    const Case cases[] = {
        {"sector refused with F3 five times",
         stepSector,
         0xF3,
         {},
         false,
         5,
         "Загрузка сектора: Сбой при записи пакета\r\n"},
        {"sector refused with F2 gives up",
         stepSector,
         0xF2,
         {},
         false,
         1,
         "Загрузка сектора: Попытка записи в недоступную или несуществующую область памяти!\r\n"},
        {"sector refused with F1 gives up",
         stepSector,
         0xF1,
         {},
         false,
         1,
         "Загрузка сектора: Не были произведены запросы визитки устройства и записи параметров соединения\r\n"},
        {"other sector refusals retry", stepSector, 0xF6, {}, false, 5, "Загрузка сектора: Отрицательный ответ!\r\n"},
        {"parameters not accepted",
         stepParams,
         0xF1,
         {},
         false,
         1,
         "Параметры соединения: Устройство не восприняло указанные параметры!\r\n"},
        {"parameters refused", stepParams, 0xF0, {}, false, 5, "Параметры соединения: Отрицательный ответ!\r\n"},
        {"card refused", stepCard, 0xF0, {}, false, 5, "Запрос визитки: Отрицательный ответ!\r\n"},
        {"end of load refused",
         stepFinish,
         0xF4,
         {},
         false,
         1,
         "Завершение загрузки: несовпадение контрольной суммы!\r\n"},
        {"short card with success ends at once", stepCard, 0x55, {}, false, 1, ""},
        {"any status outside F0-F8 is success", stepSector, 0x00, {}, true, 1, ""},
        {"a refusal that the line turned into success is no answer",
         stepSector,
         0xF2,
         {},
         false,
         5,
         "Ответ отброшен: неверная контрольная сумма!\r\n",
         true},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh Fixture, so the sending count and monitor text start empty.
        Fixture f([&](const Bytes& w, int) {
            Bytes a = answerTo(w, c.status, c.data);
            // The second byte is overwritten after escaping, so the stated status no longer
            // matches the check and the answer is thrown away as bad, five times over.
            if (c.lineHitsStatus)
                a[1] = 0x55;
            return a;
        });
        f.engine.setStep(c.step);
        EXPECT_EQ(f.engine.ExchangeFrame(c.step == stepCard ? makeCardRequest() : makeBlankSectorRequest(3)), c.ok)
            << c.what;
        EXPECT_EQ(f.sendings, c.sendings) << c.what;
        // An empty expected line is always found, so cases with "" check only the result and the
        // count.
        EXPECT_NE(f.view.monitor.find(c.monitor), std::string::npos) << c.what << "\n" << f.view.monitor;
    }
}

TEST(Exchange, TakesTheAnswerBehindAnEchoOnlyWithItsCheckRight)
{
    // The line returns the request, then the answer; the first answer's check is wrong.
    Fixture f([](const Bytes& w, int sending) {
        // The echoed request comes first, then the answer; flipping the byte before the last
        // spoils the first answer's check only.
        Bytes out = w;
        Bytes answer = answerTo(w, 0x55, kCard);
        if (sending == 1)
            answer[answer.size() - 2] ^= 0xFF;
        out.insert(out.end(), answer.begin(), answer.end());
        return out;
    });
    f.engine.setStep(stepCard);
    EXPECT_TRUE(f.engine.ExchangeFrame(makeCardRequest()));
    EXPECT_EQ(f.sendings, 2);
    // One segment shows the second answer's card data was taken.
    EXPECT_EQ(f.engine.card().segments(), 1);
    // Counted as no answer: the second sending is attempt 2.
    EXPECT_NE(f.view.monitor.find("Ответ отброшен: неверная контрольная сумма!\r\nПопытка №2\r\n"), std::string::npos)
        << f.view.monitor;
}

TEST(Exchange, CardWithWrongEchoFailsAtOnce)
{
    // The answer echoes the parameters command instead of the card command, which fails without a
    // retry.
    Fixture f([](const Bytes& w, int) { return answerTo(w, 0x55, kCard, cmdParams); });
    f.engine.setStep(stepCard);
    EXPECT_FALSE(f.engine.ExchangeFrame(makeCardRequest()));
    EXPECT_EQ(f.sendings, 1);
}

TEST(Exchange, ReadAuthorisationChecks)
{
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&)> answer;
        const char* box;  // nullptr: accepted
    };
    // Each refusal must return false and show one box captioned "Ошибка" with the listed text; the
    // accepted answer must leave no box and store auth mode 1 and request length 3 in the card.
    const Case cases[] = {
        {"wrong echo",
         [](const Bytes& w) {
             return answerTo(w, 0x55, {1, 2}, cmdCard);
         },
         "Недопустимый ответ устройства (AnalizeReadAuthorization 1)!"},
        {"refusal", [](const Bytes& w) { return answerTo(w, 0xF1); },
         "Устройство вернуло код ошибки 0хF1 при запросе авторизации!"},
        {"no data", [](const Bytes& w) { return answerTo(w, 0x55); },
         "Недопустимый ответ устройства (AnalizeReadAuthorization 2)!"},
        {"too much data", [](const Bytes& w) { return answerTo(w, 0x55, Bytes(102, 0x11)); },
         "Ошибка выполнения при попытке авторизации!"},
        {"accepted",
         [](const Bytes& w) {
             return answerTo(w, 0x55, {0x01, 'A', 'B', 0});
         },
         nullptr},
    };
    for (const auto& c : cases) {
        Fixture f([&](const Bytes& w, int) { return c.answer(w); });
        f.engine.setStep(stepReadAuth);
        EXPECT_EQ(f.engine.ExchangeFrame(makeReadAuthRequest()), c.box == nullptr) << c.what;
        if (!c.box) {
            EXPECT_TRUE(f.view.boxes.empty());
            EXPECT_EQ(f.engine.card().bytes[DeviceCard::kAuthMode], 1);
            EXPECT_EQ(f.engine.card().bytes[DeviceCard::kAuthRequestLen], 3);
            continue;
        }
        ASSERT_FALSE(f.view.boxes.empty()) << c.what;
        EXPECT_EQ(f.view.boxes[0].text, c.box) << c.what;
        EXPECT_EQ(f.view.boxes[0].caption, "Ошибка");
    }
}

// A link whose every sending comes to the same outcome, recording what the engine asks of it.
class SameOutcomeLink : public LoaderLink {
public:
    // Every sending gets the fixed outcome with an empty answer; sendings counts calls and repeats
    // keeps each attempt the engine announces.
    explicit SameOutcomeLink(Outcome outcome) : outcome_(outcome) {}
    Opened openSession(const LoaderSettings&) override { return Opened::Yes; }
    void close() override {}
    std::string connectionLabel() const override { return {}; }
    SpeedSetting loadSpeedSetting() const override { return &LoaderSettings::loadBaud; }
    SpeedSwitch switchSpeed(std::uint32_t) override { return SpeedSwitch::Kept; }
    // A 10 ms time-out keeps the five-sending cases short.
    unsigned answerTimeoutMs(Step, std::size_t, const DeviceCard&, std::uint32_t) const override { return 10; }
    void repeating(const std::string& attempt) override { repeats.push_back(attempt); }
    Outcome sendAndAwait(const Bytes&, AnswerBuffer&, std::size_t& answerLen, unsigned,
                         const platform::StopSignal&) override
    {
        ++sendings;
        answerLen = 0;
        return outcome_;
    }

    int sendings = 0;
    std::vector<std::string> repeats;

private:
    Outcome outcome_;
};

TEST(Exchange, ActsOnWhatTheLinkReportsWhateverTheLink)
{
    using Outcome = LoaderLink::Outcome;
    // Five sendings at most while nothing or nothing usable comes back, each one after the first
    // announced as an attempt; a link that fails or a stop ends the exchange after one sending.
    struct Case {
        const char* what;
        Outcome outcome;
        int sendings;
        std::vector<std::string> repeats;
        const char* statusLine;
    };
    // NoAnswer announces attempts 2 to 5 and leaves the last on the status line; BadAnswer also
    // sends five times but announces nothing; Failed and Stopped stop after one sending, leaving
    // the card request text.
    const Case cases[] = {
        {"no answer", Outcome::NoAnswer, 5, {"Попытка №2", "Попытка №3", "Попытка №4", "Попытка №5"}, "Попытка №5"},
        {"bad answers", Outcome::BadAnswer, 5, {}, "Получаю визитку устройства..."},
        {"link failed", Outcome::Failed, 1, {}, "Получаю визитку устройства..."},
        {"stopped", Outcome::Stopped, 1, {}, "Получаю визитку устройства..."},
    };
    for (const auto& c : cases) {
        RecordingView view;
        // The factory gives no port, so the engine can only use the link handed to useLink.
        CBootloaderClass engine(view, [] { return nullptr; });
        SameOutcomeLink link(c.outcome);
        engine.useLink(link);
        engine.setStep(stepCard);
        EXPECT_FALSE(engine.ExchangeFrame(makeCardRequest())) << c.what;
        EXPECT_EQ(link.sendings, c.sendings) << c.what;
        EXPECT_EQ(link.repeats, c.repeats) << c.what;
        EXPECT_EQ(view.text(ViewText::StatusLine), c.statusLine) << c.what;
    }
}

TEST(Exchange, StopEndsAWaitingExchangeAtOnce)
{
    // The device never answers, so the engine is waiting in read when the stop comes.
    Fixture f([](const Bytes&, int) { return Bytes{}; });  // a silent device
    f.engine.setStep(stepCard);
    // stopRequest from another thread must wake the ScriptedPort's wait on the stop signal.
    std::thread stopper([&] {
        platform::sleepMs(100);
        f.engine.stopRequest();
    });
    const auto start = platform::monoMs();
    EXPECT_FALSE(f.engine.ExchangeFrame(makeCardRequest()));
    stopper.join();
    // Stop is raised after 100 ms, so ending before 900 ms shows the wait broke off rather than
    // running to the 1000 ms time-out and retrying.
    EXPECT_LT(platform::monoMs() - start, 900u);  // well before the first 1000 ms time-out
    EXPECT_EQ(f.sendings, 1);
}

}  // namespace
}  // namespace zelk::loader
