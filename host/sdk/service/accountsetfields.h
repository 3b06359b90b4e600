#pragma once
// The fields of the services' answers about account sets, named once for the server that writes
// them and the module and host that read them (names are compared without regard to case):
//   Account_List_Valuate  kId, kType, kFundCode, kCreated, kDestroyed, kProduct, kAccountDate,
//                         kName, kParent: the account-set tree, parents before children;
//   Host_UserAccounts     kId, kName, kFundCode, kType, kParent, kRights: the sets the user holds
//                         a grant on;
//   Get_PXLM_Ztz          kGroupId, kGroupName, kGroupMember, kGroupMemberName: the groups.
namespace accountsetfields {

inline constexpr char kId[] = "L_ID";
inline constexpr char kType[] = "VC_ZTLX"; // 1 parent, 2 sub-account set, 3 group node
inline constexpr char kFundCode[] = "VC_FUNDCODE";
inline constexpr char kCreated[] = "D_CREATE";
inline constexpr char kDestroyed[] = "D_DESTORY"; // spelt as the host's data has it
inline constexpr char kProduct[] = "L_CPLX";      // 1 public fund, 2 managed account, 3 pension
inline constexpr char kAccountDate[] = "VC_ACCOUNTDATE";
inline constexpr char kName[] = "VC_NAME";
inline constexpr char kParent[] = "L_SJZT";   // the parent's kId, 0 at the top
inline constexpr char kRights[] = "L_RIGHTS"; // bits: 1 edit and undo, 2 delete, 4 verify

inline constexpr char kGroupId[] = "L_ZTZID";
inline constexpr char kGroupName[] = "VC_ZTZMC";
inline constexpr char kGroupMember[] = "L_ZTBH";
inline constexpr char kGroupMemberName[] = "VC_ZTMC";

} // namespace accountsetfields
