// The network objects of foundation as signal sources: foundation cannot see the signal
// protocols, so the signals side adapts them. "n" builds on the network's own queue (the
// default global queue) and its signal is the shared TVXNetwork; "np" is a block source on the
// global queue whose signal is the shared TVXNetworkPath, or none while the path monitor is
// switched off. Any thread.
#pragma once

#include "signals/TVXSignalSource.h"

class TVXNetwork;

// The source of a network object (the shared one by default).
TVXSignalSourceRef TVXNetworkSignalSource(std::shared_ptr<TVXNetwork> network = nullptr);
TVXSignalSourceRef TVXNetworkPathSignalSource();
