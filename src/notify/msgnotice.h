#pragma once
// An accepted message into its sender's notification, and that sender's key.
#include "core/recvmessage.h"
#include "notify/notifier.h"

Notifier::SenderKey SenderOf(const Packet &packet);
// One more message of its sender in the notification: label and what it may show.
void AnnounceMessage(Notifier &notifier, const RecvMessage &message);
