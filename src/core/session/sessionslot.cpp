#include "core/session/sessionslot.h"
#include "core/session/websession.h"

SessionSlot::~SessionSlot()
{
    delete m_session.data();
}

bool SessionSlot::loggedIn() const
{
    return m_session && m_session->isLoggedIn();
}

void SessionSlot::set(WebSession* session)
{
    if (m_session == session)
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (session) {
        // A session let go and gone, or one whose login state changed, changes what is offered.
        connect(session, &QObject::destroyed, this, &SessionSlot::changed);
        for (auto signal : {&WebSession::loggedIn, &WebSession::renewed, &WebSession::lost, &WebSession::renewalFailed})
            connect(session, signal, this, &SessionSlot::changed);
    }
    Q_EMIT changed();
}
