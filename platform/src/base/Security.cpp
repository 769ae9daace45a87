/*
 * Builds security identifiers on the heap, frees them, and answers whether the process belongs to
 * the built-in administrators or users group. Any other group counts as not joined.
 */
#include <unistd.h>

#include <cstring>

#include "platform/win32/Errors.h"
#include "platform/win32/Security.h"
#include "platform/testing/System.h"

namespace {

struct Sid {
    SID_IDENTIFIER_AUTHORITY authority;
    BYTE count;
    DWORD sub[8];
};

}  // namespace

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                                     DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
    // The limit of eight matches the size of Sid's sub array.
    if (!authority || !sid || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *sid = new Sid{*authority, count, {s0, s1, s2, s3, s4, s5, s6, s7}};
    return TRUE;
}

PVOID WINAPI FreeSid(PSID sid) {
    delete static_cast<Sid*>(sid);
    return nullptr;
}

BOOL WINAPI CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember) {
    // A null token stands for the caller itself and is the one accepted.
    if (token || !sid || !isMember) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Sid* s = static_cast<const Sid*>(sid);
    const BYTE nt[6] = {0, 0, 0, 0, 0, 5};
    // S-1-5-32-544 has authority 5 and sub-authorities 32 and 544, so fewer than two
    // sub-authorities cannot match.
    const bool builtin = memcmp(s->authority.Value, nt, 6) == 0 && s->count >= 2 &&
                         s->sub[0] == SECURITY_BUILTIN_DOMAIN_RID;
    if (builtin && s->sub[1] == DOMAIN_ALIAS_RID_ADMINS) {
        // A value set for tests wins; otherwise effective user 0 is the administrator.
        const auto administrator = platform::testing::GetSystem().administrator;
        *isMember = administrator ? *administrator : geteuid() == 0;
    }
    else if (builtin && s->sub[1] == DOMAIN_ALIAS_RID_USERS) *isMember = TRUE;
    else *isMember = FALSE;
    return TRUE;
}
