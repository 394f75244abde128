/*
 * Looks up a header with a linear, case-insensitive scan and returns the first match's value.
 */
#include "WebSocket/HandshakeRequest.h"

namespace pinlet {

std::optional<QByteArray> HandshakeRequest::header(QByteArrayView name) const {
    for (const Header& candidate : headers) {
        if (QByteArrayView(candidate.name).compare(name, Qt::CaseInsensitive) == 0)
            return candidate.value;
    }
    return std::nullopt;
}

} // namespace pinlet
