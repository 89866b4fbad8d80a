// common/customerid.h - the customer identifier of "SoftSetInfo.ini".
//
// ReadCustomerId reads [BaseSet] CustomerID of SoftSetInfo.ini in the
// program folder ([BaseSet] VersionName is read too and not used):
//  - missing (-1): logs and shows "配置文件有误，未找到客户标识信息，请检查后重试!",
//    returns -1;
//  - 1 to 99: returns the value;
//  - anything else: logs and shows "配置文件有误，客户标识信息错误(%d)，请检查后重试!"
//    with the value, returns 0.
// The message goes to the main log (WriteLog) and through
// pl::ShowUserMessage, on the calling thread, which waits for the answer.
#pragma once

int ReadCustomerId();
