"""What each real module must carry as a Windows file: its version block
and its bitmaps (resource id: width, height)."""

ROUND = (302, 302)

MODULES = {
    "Wesk_Oil_Pressure": dict(version=(2, 0, 0), product="Wesk_Oil_Pressure.",
                              bitmaps={0x1000: ROUND, 0x1100: ROUND, 0x1200: (129, 15)}),
    "Wesk_Oil_Temp": dict(version=(2, 0, 0), product="Wesk_Oil_Temp.",
                          bitmaps={0x1000: ROUND, 0x1100: ROUND, 0x1200: (129, 15)}),
    "Wesk_TIT": dict(version=(2, 0, 0), product="Wesk_TIT.",
                     bitmaps={0x1000: ROUND, 0x1100: ROUND, 0x1200: (119, 15)}),
    "Wesk_Torque": dict(version=(2, 0, 0), product="Wesk_Torque",
                        bitmaps={0x1000: ROUND, 0x1100: ROUND, 0x1200: (119, 15)}),
    "Wesk_RPM": dict(version=(2, 0, 0), product="Wesk_RPM",
                     bitmaps={0x1000: ROUND, 0x1100: ROUND, 0x1200: (144, 13), 0x1300: (32, 11)}),
    "Wesk_Fuel_Qty": dict(version=(1, 0, 0), product="Wesk_Fuel_Qty",
                          bitmaps={0x1000: ROUND, 0x1100: ROUND, 0x1200: (49, 5)}),
    "Wesk_Tank_Switch": dict(version=(1, 0, 0), product="Wesk_Tank_Switch",
                             bitmaps={i: (146, 146) for i in (0x1000, 0x2000, 0x2003, 0x2006, 0x2009)}),
    "Wesk_ASI": dict(version=(1, 0, 0), product="Wesk_ASI",
                     bitmaps={0x1000: ROUND, 0x1100: ROUND, 0x1200: (143, 17)}),
    "Wesk_OAT": dict(version=(1, 0, 0), product="Wesk_OAT",
                     bitmaps={0x1000: ROUND, 0x2000: ROUND, 0x3000: (120, 19)}),
    "Wesk_Flaps": dict(version=(1, 0, 0), product="Wesk_Flaps", description="Flight Simulator 98 Gauge",
                       bitmaps={0x1000: (420, 215), 0x2000: (18, 60)}),
}

DEFAULT_DESCRIPTION = "Flight Simulator 2000 Gauge"


# The kernel calls a module may import: each is in the kernel of every
# system the simulator of those years ran on (Windows 95 onwards). A module
# that imports a newer call (GetTickCount64, say) fails to load there with a
# missing entry point, so a new call joins this list only once it is known
# to be that old.
OLDEST_KERNEL32 = frozenset("""
    DeleteCriticalSection EnterCriticalSection FreeLibrary GetLastError
    GetModuleHandleA GetProcAddress InitializeCriticalSection
    LeaveCriticalSection LoadLibraryA Sleep TlsGetValue VirtualProtect
    VirtualQuery
""".split())
