// Fixed-size records of the GM/T 0018 device interface, and the enveloped key record of this
// library's own layout.
//
// Numbers are unsigned 32-bit, byte fields are fixed arrays; the members stand in the order below
// with no padding, which the asserts at the end of this file hold the compiler to. The record
// converters of skf-type-convert.h move them to and from the Java classes of the same names in
// package com.zun.korbelin.pentaq.sdf.
#ifndef PENTAQ_SDF_JNI_SDF_RECORDS_H
#define PENTAQ_SDF_JNI_SDF_RECORDS_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DeviceInfo_st {
  unsigned char IssuerName[40];
  unsigned char DeviceName[16];
  unsigned char DeviceSerial[16];
  uint32_t DeviceVersion;
  uint32_t StandardVersion;
  uint32_t AsymAlgAbility[2];
  uint32_t SymAlgAbility;
  uint32_t HashAlgAbility;
  uint32_t BufferSize;
} DeviceInfo_st;

typedef struct ECCrefPublicKey_st {
  uint32_t bits;
  unsigned char x[64];
  unsigned char y[64];
} ECCrefPublicKey_st;

typedef struct ECCrefPrivateKey_st {
  uint32_t bits;
  unsigned char K[64];
} ECCrefPrivateKey_st;

// C has a fixed width: EnvelopedKeyBlob_st embeds this record whole, with its next member
// directly after C.
typedef struct ECCCipher_st {
  unsigned char x[64];
  unsigned char y[64];
  unsigned char M[32];
  uint32_t L;
  unsigned char C[128];
} ECCCipher_st;

typedef struct ECCSignature_st {
  unsigned char r[64];
  unsigned char s[64];
} ECCSignature_st;

typedef struct RSArefPublicKey_st {
  uint32_t bits;
  unsigned char m[256];
  unsigned char e[256];
} RSArefPublicKey_st;

typedef struct RSArefPrivateKey_st {
  uint32_t bits;
  unsigned char m[256];
  unsigned char e[256];
  unsigned char d[256];
  unsigned char prime[2][128];
  unsigned char pexp[2][128];
  unsigned char coef[128];
} RSArefPrivateKey_st;

typedef struct EnvelopedKeyBlob_st {
  uint32_t Version;
  uint32_t ulSymmAlgID;
  ECCCipher_st ECCCipherBlob;
  ECCrefPublicKey_st PubKey;
  unsigned char cbEncryptedPriKey[64];
} EnvelopedKeyBlob_st;

#ifdef __cplusplus
}
#endif

// The layouts, member by member: a change that moves a member or adds padding fails the build.
static_assert(offsetof(DeviceInfo_st, IssuerName) == 0, "DeviceInfo_st layout");
static_assert(offsetof(DeviceInfo_st, DeviceName) == 40, "DeviceInfo_st layout");
static_assert(offsetof(DeviceInfo_st, DeviceSerial) == 56, "DeviceInfo_st layout");
static_assert(offsetof(DeviceInfo_st, DeviceVersion) == 72, "DeviceInfo_st layout");
static_assert(offsetof(DeviceInfo_st, StandardVersion) == 76, "DeviceInfo_st layout");
static_assert(offsetof(DeviceInfo_st, AsymAlgAbility) == 80, "DeviceInfo_st layout");
static_assert(offsetof(DeviceInfo_st, SymAlgAbility) == 88, "DeviceInfo_st layout");
static_assert(offsetof(DeviceInfo_st, HashAlgAbility) == 92, "DeviceInfo_st layout");
static_assert(offsetof(DeviceInfo_st, BufferSize) == 96, "DeviceInfo_st layout");
static_assert(sizeof(DeviceInfo_st) == 100, "DeviceInfo_st layout");

static_assert(offsetof(ECCrefPublicKey_st, bits) == 0, "ECCrefPublicKey_st layout");
static_assert(offsetof(ECCrefPublicKey_st, x) == 4, "ECCrefPublicKey_st layout");
static_assert(offsetof(ECCrefPublicKey_st, y) == 68, "ECCrefPublicKey_st layout");
static_assert(sizeof(ECCrefPublicKey_st) == 132, "ECCrefPublicKey_st layout");

static_assert(offsetof(ECCrefPrivateKey_st, bits) == 0, "ECCrefPrivateKey_st layout");
static_assert(offsetof(ECCrefPrivateKey_st, K) == 4, "ECCrefPrivateKey_st layout");
static_assert(sizeof(ECCrefPrivateKey_st) == 68, "ECCrefPrivateKey_st layout");

static_assert(offsetof(ECCCipher_st, x) == 0, "ECCCipher_st layout");
static_assert(offsetof(ECCCipher_st, y) == 64, "ECCCipher_st layout");
static_assert(offsetof(ECCCipher_st, M) == 128, "ECCCipher_st layout");
static_assert(offsetof(ECCCipher_st, L) == 160, "ECCCipher_st layout");
static_assert(offsetof(ECCCipher_st, C) == 164, "ECCCipher_st layout");
static_assert(sizeof(ECCCipher_st) == 292, "ECCCipher_st layout");

static_assert(offsetof(ECCSignature_st, r) == 0, "ECCSignature_st layout");
static_assert(offsetof(ECCSignature_st, s) == 64, "ECCSignature_st layout");
static_assert(sizeof(ECCSignature_st) == 128, "ECCSignature_st layout");

static_assert(offsetof(RSArefPublicKey_st, bits) == 0, "RSArefPublicKey_st layout");
static_assert(offsetof(RSArefPublicKey_st, m) == 4, "RSArefPublicKey_st layout");
static_assert(offsetof(RSArefPublicKey_st, e) == 260, "RSArefPublicKey_st layout");
static_assert(sizeof(RSArefPublicKey_st) == 516, "RSArefPublicKey_st layout");

static_assert(offsetof(RSArefPrivateKey_st, bits) == 0, "RSArefPrivateKey_st layout");
static_assert(offsetof(RSArefPrivateKey_st, m) == 4, "RSArefPrivateKey_st layout");
static_assert(offsetof(RSArefPrivateKey_st, e) == 260, "RSArefPrivateKey_st layout");
static_assert(offsetof(RSArefPrivateKey_st, d) == 516, "RSArefPrivateKey_st layout");
static_assert(offsetof(RSArefPrivateKey_st, prime) == 772, "RSArefPrivateKey_st layout");
static_assert(offsetof(RSArefPrivateKey_st, pexp) == 1028, "RSArefPrivateKey_st layout");
static_assert(offsetof(RSArefPrivateKey_st, coef) == 1284, "RSArefPrivateKey_st layout");
static_assert(sizeof(RSArefPrivateKey_st) == 1412, "RSArefPrivateKey_st layout");

static_assert(offsetof(EnvelopedKeyBlob_st, Version) == 0, "EnvelopedKeyBlob_st layout");
static_assert(offsetof(EnvelopedKeyBlob_st, ulSymmAlgID) == 4, "EnvelopedKeyBlob_st layout");
static_assert(offsetof(EnvelopedKeyBlob_st, ECCCipherBlob) == 8, "EnvelopedKeyBlob_st layout");
static_assert(offsetof(EnvelopedKeyBlob_st, PubKey) == 300, "EnvelopedKeyBlob_st layout");
static_assert(offsetof(EnvelopedKeyBlob_st, cbEncryptedPriKey) == 432,
              "EnvelopedKeyBlob_st layout");
static_assert(sizeof(EnvelopedKeyBlob_st) == 496, "EnvelopedKeyBlob_st layout");

#endif  // PENTAQ_SDF_JNI_SDF_RECORDS_H
