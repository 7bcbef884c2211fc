import { createRouter, createWebHistory } from 'vue-router'
import MainLayout from '@/layouts/MainLayout.vue'

export const routes = [
  { path: '/', redirect: '/miners' },
  {
    path: '/auth',
    name: 'auth',
    component: () => import('@/pages/AuthPage.vue'),
  },
  {
    path: '/',
    component: MainLayout,
    children: [
      { path: 'add', name: 'add', component: () => import('@/pages/add/AddPage.vue') },
      { path: 'miners', name: 'miners', component: () => import('@/pages/MinersPage.vue') },
      { path: 'miners/:id(\\d+)', name: 'miner', component: () => import('@/pages/MinerPage.vue') },
      { path: 'settings', name: 'settings', component: () => import('@/pages/SettingsPage.vue') },
      { path: 'log', name: 'log', component: () => import('@/pages/LogPage.vue') },
    ],
  },
  { path: '/:unknown(.*)*', redirect: '/miners' },
]

export const router = createRouter({
  history: createWebHistory('/'),
  routes,
  scrollBehavior: () => ({ top: 0 }),
})
