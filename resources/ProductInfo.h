// The program's name, version and maker, as the window, the About box and the
// update check show them. Not translated.
#pragma once

namespace product {

inline constexpr char name[] = "Quorvane";
inline constexpr char version[] = "2.5.0.591";
// The last of the four version numbers; the update check compares this alone.
inline constexpr int buildNumber = 591;
inline constexpr char maker[] = "Telmira";
inline constexpr char makerHost[] = "www.telmira.com";
inline constexpr char makerSite[] = "https://www.telmira.com";
inline constexpr char userGuideUrl[] = "https://www.telmira.com/guide";
// The version file the update check reads unless the settings name another.
inline constexpr char versionFileUrl[] = "https://www.telmira.com/site/files/QuorvaneFreeVersion.txt";

}  // namespace product
