import { assetUrl } from '../assets';
import { smallPose } from './poses';

/** The otter's small portrait for a pose name, labelled with its nickname when given. */
export function CharacterAvatar({ pose, nickname, size = 96 }: { pose: string; nickname?: string; size?: number }) {
  const { art, label, peek } = smallPose(pose);
  return (
    <img
      className={peek ? 'character-avatar is-peek' : 'character-avatar'}
      src={assetUrl(art) || undefined}
      width={size}
      height={size}
      alt={nickname ? `${nickname}，${label}` : label}
    />
  );
}
