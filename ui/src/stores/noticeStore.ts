// The last thing a dialog saved, told in the frame with a way to the page that lists it. Dialogs
// close on success, and without this a save would leave no trace on screen.
import { create } from 'zustand';

export interface SavedNotice {
  text: string;
  link: { label: string; to: string };
}

interface NoticeState {
  notice: SavedNotice | null;
  showNotice: (notice: SavedNotice) => void;
  clearNotice: () => void;
}

export const useNoticeStore = create<NoticeState>()((set) => ({
  notice: null,
  showNotice: (notice) => set({ notice }),
  clearNotice: () => set({ notice: null }),
}));

export const showSavedNotice = (notice: SavedNotice) => useNoticeStore.getState().showNotice(notice);

export const fragmentSavedNotice = (title: string): SavedNotice => ({
  text: `Fragment "${title}" saved.`,
  link: { label: 'Open Fragments', to: '/fragments' },
});

export const annotationSavedNotice = (title: string): SavedNotice => ({
  text: `Annotation "${title}" saved.`,
  link: { label: 'Open Annotations', to: '/annotations' },
});

export const evidenceAddedNotice = (set: { id: number; name: string }): SavedNotice => ({
  text: `Message added to the evidence set "${set.name}".`,
  link: { label: 'Open Evidence Set', to: `/curations/${set.id}` },
});
