/*
 * Turns one received link frame into the reader's answer frames. A frame is parsed and filtered by
 * address. It is then answered NACK1 for a bad check or an injected NACK1 fault, and otherwise run
 * through the reader. At most one queued fault is consumed per answered frame, and it shapes how
 * the answer is sent. The answer frame is kept in previous_ and given to the next answer's build.
 */
#include "zelk/readersim/request_handler.h"

#include "zelk/common/hex.h"
#include "zelk/readersim/card_image.h"

namespace zelk::sim {

std::optional<RequestHandler::Reply> RequestHandler::onFrame(const Bytes& frame, const std::string& from)
{
    const link::FrameSettings settings = options_.frame;
    const link::ParsedRequest req = link::parseRequest(frame, settings);
    // A frame too short to be a request gets no reply at all, not even a NACK.
    if (req.status == link::ParsedRequest::TooShort) {
        log(from + "   ignored: too short for a request");
        return std::nullopt;
    }
    // A request with a bad check still has its address and sequence where they were.
    const Bytes inner = link::unstuff(ByteView(frame).subspan(1, frame.size() - 2));
    const std::uint8_t address = settings.disableAddress ? 0 : inner[0];
    if (!settings.disableAddress && options_.address && address != *options_.address) {
        log(from + "   ignored: address " + std::to_string(address));
        return std::nullopt;
    }

    AnswerFrame a;
    a.settings = settings;
    a.request = frame;
    a.previous = previous_;
    a.sequence = inner[settings.disableAddress ? 0 : 1];
    Reply reply;
    bool faultUsed = false;
    if (req.status == link::ParsedRequest::BadCheck) {
        a.kind = link::kStatusKind;
        a.body = {kNack1};
        log(from + "   check error");
    } else if (faults_.next() == FaultKind::Nack1) {
        faults_.take();
        faultUsed = true;
        a.kind = link::kStatusKind;
        a.body = {kNack1};
        log(from + "   fault nack1: command not carried out");
    } else {
        ReaderAnswer answer = reader_.handle(req.command, req.data);
        a.kind = answer.isStatus ? link::kStatusKind : req.command;
        a.body = std::move(answer.body);
        reply.switchBaud = answer.switchBaud;
    }
    // The NACK1 fault already counted as this frame's fault, so no second one is taken.
    const std::optional<Fault> fault = faultUsed ? std::nullopt : faults_.take();
    if (fault && fault->kind == FaultKind::KeepSpeed && reply.switchBaud) {
        // A reader that acknowledges the new speed and stays where it was, and says so when asked.
        reply.switchBaud.reset();
        // Setting the current baud again recomputes the reported speed code from the unchanged
        // line speed, so reading the speed parameter shows the old speed.
        reader_.setLineBaud(reader_.lineBaud());
        log(from + "   fault keepspeed: line stays at " + std::to_string(reader_.lineBaud()) + " bit/s");
    }
    reply.chunks = shapeAnswer(a, fault);
    previous_ = buildAnswerFrame(a);
    log(from + " < " + common::toHex(previous_) +
        (fault ? std::string(" [fault ") + faultName(fault->kind) + "]" : ""));
    return reply;
}

}  // namespace zelk::sim
