#pragma once
// The issuers' reader link: the shared serial link, whose default policy is the issuers' rules.
#include "zelk/issuer/transactor.h"
#include "zelk/readerlink/reader_link.h"

namespace zelk::issuer {

using IssuerLink = readerlink::ReaderLink;
using readerlink::StatusSink;
using readerlink::TrafficLog;

}  // namespace zelk::issuer
