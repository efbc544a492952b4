// Minisign signatures made with Node's own crypto: the pre-hashed Ed25519 form (the signed message
// is the BLAKE2b-512 digest of the data) and the global signature over the signature and the
// trusted comment. Only unencrypted secret keys are read.
import { createHash, createPrivateKey, createPublicKey, sign, type KeyObject } from 'node:crypto';

export interface SecretKey {
  keyId: Buffer; // 8 bytes, as in the public key and every signature
  privateKey: KeyObject;
  /** The matching public-key file text. */
  publicKeyText: string;
}

const PKCS8_ED25519_PREFIX = Buffer.from('302e020100300506032b657004220420', 'hex');

function lines(text: string): string[] {
  return text.split(/\r?\n/).filter((line) => line.trim() !== '');
}

/** Reads a minisign secret-key file; throws a readable Error on anything else. */
export function readSecretKey(text: string): SecretKey {
  const [comment, body] = lines(text);
  if (!comment?.startsWith('untrusted comment:') || !body) throw new Error('not a minisign secret-key file');
  const raw = Buffer.from(body.trim(), 'base64');
  // alg "Ed", kdf alg, checksum alg "B2", kdf salt (32), opslimit (8), memlimit (8), key id (8),
  // secret key (seed 32 + public 32), checksum (32).
  if (raw.length !== 158 || raw.toString('latin1', 0, 2) !== 'Ed') throw new Error('not a minisign Ed25519 secret key');
  if (raw[2] !== 0 || raw[3] !== 0) throw new Error('the secret key is encrypted; an unencrypted key is needed');
  if (raw.toString('latin1', 4, 6) !== 'B2') throw new Error('unknown checksum algorithm in the secret key');
  const keyId = raw.subarray(54, 62);
  const seed = raw.subarray(62, 94);
  const publicKey = raw.subarray(94, 126);
  // The file's own checksum is a 32-byte BLAKE2b, which Node does not offer; the key pair is
  // checked instead: the seed must derive the stored public half.
  const privateKey = createPrivateKey({ key: Buffer.concat([PKCS8_ED25519_PREFIX, seed]), format: 'der', type: 'pkcs8' });
  const derived = createPublicKey(privateKey).export({ format: 'der', type: 'spki' }).subarray(-32);
  if (!derived.equals(publicKey)) throw new Error('the secret key does not match its public half');
  const keyHex = Buffer.from(keyId).reverse().toString('hex').toUpperCase();
  const publicKeyText =
    `untrusted comment: minisign public key ${keyHex}\n` +
    `${Buffer.concat([Buffer.from('Ed'), keyId, publicKey]).toString('base64')}\n`;
  return { keyId: Buffer.from(keyId), privateKey, publicKeyText };
}

/** The signature-file text over `data`, pre-hashed. */
export function signData(key: SecretKey, data: Uint8Array, trustedComment: string): string {
  if (/[\r\n]/.test(trustedComment)) throw new Error('the trusted comment must be one line');
  const digest = createHash('blake2b512').update(data).digest();
  const signature = sign(null, digest, key.privateKey);
  const globalSignature = sign(null, Buffer.concat([signature, Buffer.from(trustedComment, 'utf8')]), key.privateKey);
  return (
    'untrusted comment: signature from the dev-service release key\n' +
    `${Buffer.concat([Buffer.from('ED'), key.keyId, signature]).toString('base64')}\n` +
    `trusted comment: ${trustedComment}\n` +
    `${globalSignature.toString('base64')}\n`
  );
}
