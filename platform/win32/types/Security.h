// Security attributes and descriptors, as the system passes them to object
// creation. The layer keeps every named object private to the user (mode 0600
// and an owner check), whatever a descriptor says: a descriptor is recorded
// but grants nothing, and handles are never inherited by child processes.
#pragma once

#include "platform/win32/types/Types.h"

constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;

struct ACL;
using PACL = ACL*;

struct SECURITY_DESCRIPTOR {
    BYTE revision;  // SECURITY_DESCRIPTOR_REVISION once initialised
    BOOL daclPresent;
    PACL dacl;  // recorded only; access stays owner-only
    BOOL daclDefaulted;
};
using PSECURITY_DESCRIPTOR = void*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;  // ignored: descriptors are close-on-exec
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Sets up an empty descriptor; FALSE with ERROR_INVALID_PARAMETER for a null
// descriptor or a revision other than SECURITY_DESCRIPTOR_REVISION.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);

// Records the DACL in an initialised descriptor; FALSE with
// ERROR_INVALID_PARAMETER for a null or uninitialised descriptor.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted);
