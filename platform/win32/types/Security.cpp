/*
 * Fills the recorded-only descriptor: InitializeSecurityDescriptor comes first, since
 * SetSecurityDescriptorDacl refuses a descriptor whose revision byte is not
 * SECURITY_DESCRIPTOR_REVISION.
 */
#include "platform/win32/types/Security.h"

#include "platform/win32/types/LastError.h"

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision)
{
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<SECURITY_DESCRIPTOR*>(descriptor) =
        SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION, FALSE, nullptr, FALSE};
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted)
{
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (!sd || sd->revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sd->daclPresent = daclPresent;
    // A DACL passed with daclPresent FALSE is dropped, so dacl is null whenever no DACL is
    // present.
    sd->dacl = daclPresent ? dacl : nullptr;
    sd->daclDefaulted = daclDefaulted;
    return TRUE;
}
